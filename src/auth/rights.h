// Roles and the rights they hold. Every route of the API names the one right it needs (the
// route table); dispatch refuses a login whose role lacks it before the endpoint runs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace cv::auth {

enum class Right {
  Read,       // every list and detail not named below
  Catalogue,  // products, SKUs, suppliers, categories, stock in and out, samples
  Orders,     // live sessions, orders, customers
  Ship,       // shipping and order printing
  Aftersales, // after-sales claims
  Money,      // commission, reconciliation, the statistics boards, the operation log
  Costs,      // cost figures in any answer or workbook
  Export,     // workbooks of the lists the role may read
  Backup,     // taking and listing backups
  Admin,      // accounts, settings, restore
};

// The rights in the order the answers list them.
inline constexpr std::array kAllRights{
    Right::Read,  Right::Catalogue, Right::Orders, Right::Ship,   Right::Aftersales,
    Right::Money, Right::Costs,     Right::Export, Right::Backup, Right::Admin};

// The refusal of a request whose role lacks the route's right.
inline constexpr const char* kRoleRefused = "当前角色无权执行此操作";

// The name of a right in answers ("read", "catalogue", …).
std::string_view rightName(Right right);

// True for the five roles an account may have: "admin", "user", "finance", "entry", "packer".
bool validRole(std::string_view role);
// The roles in the order the account screen lists them.
const std::vector<std::string_view>& allRoles();
// The role as the screens show it: 管理员, 普通用户, 财务, 录单员, 打包员. Any other text is
// shown, and treated, as a plain user, as accounts of older databases always were.
std::string_view roleName(std::string_view role);
// True when `role` holds `right`.
bool roleHas(std::string_view role, Right right);
// The names of the rights `role` holds, in the order of kAllRights.
std::vector<std::string> rightNamesOf(std::string_view role);

// The name the operation log and the stock ledger give an account acting on a request: its
// user name, except the seeded administrator "admin", whose rows say 管理员.
std::string actorName(std::string_view username);
// The name of rows the program writes on its own (the daily backup, start-up work).
inline constexpr std::string_view kSystemActor = "系统";

} // namespace cv::auth
