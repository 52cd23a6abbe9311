// Roles against the route table: who may call what, what a refused call leaves behind, the
// cost figures a role without the costs right never sees, and who the records name.
#include "app/route_table.h"
#include "areas/reports/reports.h"
#include "base/clock.h"
#include "testing/api_fixture.h"
#include "testing/xlsx_reader.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

// What each role may do, as the account screen's table lists it.
const std::map<std::string, std::set<std::string>> kRoleRights = {
    {"admin",
     {"read", "catalogue", "orders", "ship", "aftersales", "money", "costs", "export", "backup",
      "admin"}},
    {"user",
     {"read", "catalogue", "orders", "ship", "aftersales", "money", "costs", "export", "backup"}},
    {"finance", {"read", "catalogue", "aftersales", "money", "costs", "export", "backup"}},
    {"entry", {"read", "orders", "ship", "aftersales", "export"}},
    {"packer", {"read", "ship", "export"}},
};

// A member that names a cost or a figure built from one.
const std::regex kCostMember("cost|profit|margin|^gross|loss_amount|sample_loss");
// The planted cost (1234.57) and the gross profit it leaves on a sale of 3000.00.
const std::vector<std::string> kPlantedFigures = {"123457", "1234.57", "176543", "1765.43"};
const std::set<std::string> kCostHeaders = {"成本价", "成本",      "总成本",
                                            "毛利",   "毛利率(%)", "损耗金额"};

class RightsApi : public ApiFixture {
protected:
  void SetUp() override {
    clock::setFixedNow("2026-12-20 10:00:00");
    ApiFixture::SetUp();
  }
  void TearDown() override {
    ApiFixture::TearDown();
    clock::setFixedNow(std::nullopt);
  }

  // One logged-in account of every role, named after it ("admin" is the seeded one).
  void loginEveryRole() {
    tokens_["admin"] = login("admin", "580917");
    for (const char* role : {"user", "finance", "entry", "packer"})
      tokens_[role] = loginNewUser(std::string("u_") + role, role);
  }

  // A product whose one SKU costs 1234.57, sold once at 3000.00 in a live session of 小王,
  // and lent out as a sample that was lost: every kind of cost figure has a row behind it.
  void plantCosts() {
    okData(post("/products", {{"name", "保温杯"},
                              {"code", "P9"},
                              {"cost_price", 123457},
                              {"sale_price", 300000},
                              {"live_price", 300000},
                              {"stock", 50}}));
    session_ = okData(post("/sessions", {{"title", "成本场"},
                                         {"anchor_name", "小王"},
                                         {"platform", "抖音"},
                                         {"start_time", "2026-12-20 09:00:00"}}))["id"];
    okData(post("/orders", {{"session_id", session_},
                            {"buyer_nickname", "阿花"},
                            {"phone", "13800000001"},
                            {"address", "杭州市西湖区"},
                            {"items", {{{"sku_id", 1}, {"qty", 1}, {"price", 300000}}}}}));
    const int64_t sample = okData(post("/samples", {{"anchor_name", "小王"},
                                                    {"session_id", session_},
                                                    {"sku_id", 1},
                                                    {"qty_borrow", 1}}))["id"];
    okData(post("/samples/" + std::to_string(sample) + "/return",
                {{"qty_return", 0}, {"mark_loss", true}}));
    // Count 1, with the cup counted: its result is valued at cost.
    okData(post("/stockcounts", Json::object()));
    okData(post("/stockcounts/1/scan", {{"code", "P9"}}));
  }

  // The envelope of `method path` with `body` (POST and PUT, of the media type `type`) under
  // `token`.
  Json call(const std::string& method, const std::string& path, const std::string& token,
            const std::string& body = "{}", const char* type = "application/json") {
    httplib::Headers headers{{"X-Token", token}};
    const std::string url = "/api" + path;
    httplib::Result res = method == "GET"      ? client().Get(url, headers)
                          : method == "DELETE" ? client().Delete(url, headers)
                          : method == "PUT"    ? client().Put(url, headers, body, type)
                                               : client().Post(url, headers, body, type);
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": no answer";
      return Json();
    }
    return Json::parse(res->body, nullptr, false);
  }

  // Every row of every table but the log (the program's own search tables included), to see
  // that a refused call changed nothing.
  Json everyRow() {
    Json all = Json::object();
    for (const std::string& table : tableNames())
      all[table] = sql("SELECT * FROM \"" + table + "\"");
    return all;
  }

  std::map<std::string, std::string> tokens_;
  int64_t session_ = 0;
};

// The media type a route's body is sent as.
const char* mediaTypeOf(const Route& route) {
  return route.body == BodyKind::Bytes ? "application/octet-stream" : "application/json";
}

// A route path with its captures filled by `id`.
std::string pathWith(std::string path, const std::string& id) {
  return std::regex_replace(path, std::regex(":[a-z_]+"), id);
}

// The right a route declares, or "" for one any login (or anyone) may call.
std::string rightOf(const Route& route) {
  if (route.access.kind != Access::Kind::NeedsRight) return "";
  return std::string(auth::rightName(route.access.right));
}

const Route* routeOf(const std::string& method, const std::string& path) {
  for (const auto& r : routeTable())
    if (method == r.method && path == r.path) return &r;
  return nullptr;
}

TEST_F(RightsApi, EachRoleHoldsItsRights) {
  loginEveryRole();
  for (const auto& [role, rights] : kRoleRights) {
    const Json me = okData(get("/auth/me", tokens_[role]));
    EXPECT_EQ(me["role"], role);
    EXPECT_EQ(me["rights"].get<std::set<std::string>>(), rights) << role;
  }
}

// The routes the rights are defined by, with the right each must declare.
TEST_F(RightsApi, TheRouteTableDeclaresTheRightOfEachKindOfWork) {
  const std::map<std::string, std::vector<std::string>> byRight = {
      {"read",
       {"GET /orders", "GET /orders/:id", "GET /shipments", "GET /parcels", "GET /picklist",
        "GET /products", "GET /skus", "GET /sku/options", "GET /stats/dashboard"}},
      {"catalogue",
       {"POST /products", "PUT /products/:id", "DELETE /products/:id", "POST /products/:id/skus",
        "PUT /skus/:id", "POST /suppliers", "POST /stock/in", "POST /stock/out", "POST /samples",
        "POST /samples/:id/return"}},
      {"orders",
       {"POST /sessions", "PUT /sessions/:id", "POST /sessions/:id/start", "POST /sessions/:id/end",
        "POST /sessions/:id/cancel", "PUT /sessions/:id/review", "POST /orders", "PUT /orders/:id",
        "POST /orders/:id/cancel", "POST /customers", "PUT /customers/:id"}},
      {"ship",
       {"POST /orders/:id/ship", "POST /ship/batch", "POST /ship/each", "POST /ship/import",
        "POST /parcels/ship", "POST /orders/print"}},
      {"aftersales", {"POST /aftersales", "PUT /aftersales/:id/status"}},
      {"money",
       {"GET /commission/config", "GET /commission/rules", "POST /commission/rules",
        "GET /commission/performance", "POST /commission/settlements", "GET /commission/rank",
        "GET /customer/reconcile", "GET /stats/sales", "GET /stats/hot-products",
        "GET /stats/session-compare", "GET /logs"}},
      {"export", {"POST /export", "POST /export/download"}},
      {"backup", {"POST /backup", "GET /backups", "POST /backup/download"}},
      {"admin",
       {"GET /users", "POST /users", "PUT /users/:id/role", "POST /users/:id/status", "PUT /config",
        "PUT /print/templates", "PUT /commission/config", "POST /backup/restore",
        "POST /backup/inspect", "POST /backup/upload", "GET /logins", "DELETE /logins/:key"}},
  };
  for (const auto& [right, routes] : byRight)
    for (const auto& line : routes) {
      const auto space = line.find(' ');
      const Route* route = routeOf(line.substr(0, space), line.substr(space + 1));
      ASSERT_NE(route, nullptr) << line;
      EXPECT_EQ(rightOf(*route), right) << line;
    }
}

// Every route of the table, called by every role: a role without the route's right is refused
// before the body is read (an empty object would fail the endpoint's own checks otherwise),
// and the refusals together change no row.
TEST_F(RightsApi, EveryRouteRefusesTheRolesWithoutItsRightAndWritesNothing) {
  loginEveryRole();
  plantCosts();
  const Json before = everyRow();
  const int64_t logsBefore = sqlInt("SELECT COUNT(1) FROM sys_log");
  int refused = 0;
  for (const auto& route : routeTable()) {
    const std::string right = rightOf(route);
    if (right.empty()) continue;
    for (const auto& [role, rights] : kRoleRights) {
      if (rights.count(right)) continue;
      const Json env = call(route.method, pathWith(route.path, "1"), tokens_[role],
                            "{\"x\":", mediaTypeOf(route));
      const std::string what = std::string(route.method) + " " + route.path + " as " + role;
      EXPECT_EQ(env.value("code", 0), 1) << what;
      if (role == "user") {
        // A plain user keeps the administrator-only texts it always had.
        EXPECT_TRUE(env.value("msg", "").starts_with("仅管理员")) << what << ": " << env.dump();
      } else {
        EXPECT_EQ(env.value("msg", ""), "当前角色无权执行此操作") << what;
      }
      ++refused;
    }
  }
  EXPECT_GT(refused, 150);
  EXPECT_EQ(everyRow(), before);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log"), logsBefore);

  // The settings of money and printing are the administrator's.
  for (const char* path : {"/commission/config", "/print/templates", "/config"})
    EXPECT_FAIL(put(path, Json::object(), tokens_["user"]), "仅管理员可修改系统设置") << path;
}

// The roles holding a route's right get past the check: each refusal they meet, if any, is
// the endpoint's own.
TEST_F(RightsApi, TheRolesHoldingTheRightReachTheEndpoint) {
  loginEveryRole();
  for (const auto& route : routeTable()) {
    const std::string right = rightOf(route);
    if (right.empty() || std::string(route.method) == "DELETE") continue;
    for (const auto& [role, rights] : kRoleRights) {
      if (!rights.count(right)) continue;
      const Json env =
          call(route.method, pathWith(route.path, "999"), tokens_[role], "{}", mediaTypeOf(route));
      if (env.is_discarded()) continue; // a download: the endpoint ran
      EXPECT_NE(env.value("msg", ""), "当前角色无权执行此操作")
          << route.method << " " << route.path << " as " << role;
      EXPECT_NE(env.value("code", 0), 401) << route.path << " as " << role;
    }
  }
}

// Every key of `v` at any depth.
void collectKeys(const Json& v, std::set<std::string>& keys) {
  if (v.is_object())
    for (const auto& [key, member] : v.items()) {
      keys.insert(key);
      collectKeys(member, keys);
    }
  else if (v.is_array())
    for (const auto& element : v)
      collectKeys(element, keys);
}

// The cost figures found in an answer's text: the planted values and the cost members.
std::vector<std::string> costsIn(const Json& env) {
  std::vector<std::string> found;
  const std::string text = env.dump();
  for (const auto& figure : kPlantedFigures)
    if (text.find(figure) != std::string::npos) found.push_back(figure);
  std::set<std::string> keys;
  collectKeys(env, keys);
  for (const auto& key : keys)
    if (std::regex_search(key, kCostMember)) found.push_back(key);
  return found;
}

// The filters every list and board understands, so that the planted rows are in range.
constexpr const char* kWideQuery = "?start=2026-12-01&end=2026-12-31&anchor=小王&anchor_name=小王"
                                   "&session_id=2&phone=13800000001&page=1&pageSize=100";

TEST_F(RightsApi, NoAnswerCarriesACostToARoleWithoutTheCostsRight) {
  loginEveryRole();
  plantCosts();
  std::map<std::string, int> answeredWithCosts;
  for (const char* role : {"packer", "entry", "finance"}) {
    int answered = 0;
    for (const auto& route : routeTable()) {
      if (std::string(route.method) != "GET") continue;
      for (const char* id : {"1", "2"}) {
        const std::string path = pathWith(route.path, id) + kWideQuery;
        const Json env = call("GET", path, tokens_[role]);
        if (env.value("code", -1) != 0) continue;
        ++answered;
        const auto costs = costsIn(env);
        if (std::string(role) == "finance") {
          answeredWithCosts[role] += costs.empty() ? 0 : 1;
          continue;
        }
        EXPECT_TRUE(costs.empty()) << role << " GET " << path << ": " << costs.front();
      }
    }
    EXPECT_GT(answered, 30) << role;
  }
  // The planted figures do reach a role with the costs right, so their absence above counts.
  EXPECT_GT(answeredWithCosts["finance"], 5);
}

TEST_F(RightsApi, NoWorkbookCarriesACostToARoleWithoutTheCostsRight) {
  loginEveryRole();
  plantCosts();
  testing::TempDir out;
  int costColumnsForFinance = 0;
  for (const char* role : {"packer", "entry", "finance"}) {
    int books = 0;
    for (const auto& type : reports::exportTypes()) {
      // The count and the import sheet name their own inputs; the sheet carries a cost cell.
      const Json body = {{"type", type},
                         {"start", "2026-12-01"},
                         {"end", "2026-12-31"},
                         {"anchor", "小王"},
                         {"count_id", "1"},
                         {"rows", {{{"line", 2}, {"商品名称", "杯"}, {"成本价", "1234.57"}}}},
                         {"columns", {"商品名称", "成本价"}}};
      auto res = client().Post("/api/export/download", {{"X-Token", tokens_[role]}}, body.dump(),
                               "application/json");
      ASSERT_TRUE(res) << type;
      if (!res->has_header("Content-Disposition")) {
        const Json env = Json::parse(res->body);
        EXPECT_FALSE(kRoleRights.at(role).count("money")) << type << " " << env.dump();
        EXPECT_EQ(env.value("msg", ""), "当前角色无权执行此操作") << type << " as " << role;
        continue;
      }
      ++books;
      const std::string file = out.path() + "/" + role + "_" + type + ".xlsx";
      std::ofstream(file, std::ios::binary) << res->body;
      const auto book = testing::readXlsx(file);
      ASSERT_EQ(book.error, "") << type;
      for (const auto& sheet : book.sheets)
        for (size_t i = 0; i < sheet.rows.size(); ++i)
          for (const auto& cell : testing::rowTexts(sheet, i)) {
            const bool cost =
                (i == 0 && kCostHeaders.count(cell)) || cell == "1234.57" || cell == "1765.43";
            if (std::string(role) == "finance") {
              costColumnsForFinance += cost ? 1 : 0;
              continue;
            }
            EXPECT_FALSE(cost) << role << " " << type << " " << sheet.name << ": " << cell;
          }
    }
    EXPECT_GE(books, 12) << role;
  }
  EXPECT_GT(costColumnsForFinance, 5);
}

TEST_F(RightsApi, LogAndLedgerRowsNameTheActingAccount) {
  loginEveryRole();
  plantCosts();
  const int64_t orderBefore = sqlInt("SELECT COALESCE(MAX(id), 0) FROM live_order");
  const int64_t flowBefore = sqlInt("SELECT MAX(id) FROM stock_flow");
  const int64_t logBefore = sqlInt("SELECT MAX(id) FROM sys_log");
  struct Case {
    const char* role;
    const char* expected; // the name the rows give
  };
  for (const Case& c : {Case{"admin", "管理员"}, Case{"user", "u_user"},
                        Case{"finance", "u_finance"}, Case{"entry", "u_entry"}}) {
    const std::string& token = tokens_[c.role];
    if (kRoleRights.at(c.role).count("catalogue"))
      okData(post("/stock/in", {{"sku_id", 1}, {"qty", 2}, {"type", "采购入库"}}, token));
    else
      okData(post("/orders",
                  {{"session_id", session_},
                   {"buyer_nickname", "阿草"},
                   {"items", {{{"sku_id", 1}, {"qty", 1}, {"price", 300000}}}}},
                  token));
    EXPECT_EQ(sql("SELECT operator FROM stock_flow WHERE id > " + std::to_string(flowBefore) +
                  " ORDER BY id DESC LIMIT 1")[0]["operator"],
              c.expected)
        << c.role;
  }
  // The packer ships the entry clerk's order.
  const int64_t entryOrder = sqlInt("SELECT MAX(id) FROM live_order");
  ASSERT_GT(entryOrder, orderBefore);
  okData(post("/orders/" + std::to_string(entryOrder) + "/ship",
              {{"express_company", "顺丰"}, {"express_no", "SF100"}}, tokens_["packer"]));
  EXPECT_EQ(sql("SELECT username, module FROM sys_log WHERE id > " + std::to_string(logBefore) +
                " ORDER BY id"),
            Json::parse(R"([{"username":"管理员","module":"库存"},
                            {"username":"u_user","module":"库存"},
                            {"username":"u_finance","module":"库存"},
                            {"username":"u_entry","module":"订单"},
                            {"username":"u_packer","module":"发货"}])"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_flow WHERE operator = '管理员' AND id > " +
                   std::to_string(flowBefore)),
            1);
  // A login names the account that logged in.
  login("u_packer", "secret1");
  EXPECT_EQ(sql("SELECT username FROM sys_log ORDER BY id DESC LIMIT 1")[0]["username"],
            "u_packer");
}

} // namespace
} // namespace cv
