/*
 * Answers what a role may do from one constant table, where each role carries a mask with one bit
 * per right. Permission checks and display names both find their row through rolesEntry, so text
 * that names no role is treated as the plain user. validRole searches the table itself, so it can
 * still tell such text apart.
 */
#include "auth/rights.h"

#include <cstdint>

namespace cv::auth {
namespace {

constexpr uint32_t bit(Right r) {
  return 1u << static_cast<unsigned>(r);
}

template <typename... Rights> constexpr uint32_t bits(Rights... rights) {
  return (bit(rights) | ...);
}

struct RoleRights {
  std::string_view role;
  std::string_view name;
  uint32_t rights;
};

using enum Right;
// Ten rights give (1 << 10) - 1 = 1023, bits 0 to 9. This covers every right only while the
// enumerators count up from 0 and kAllRights lists each of them once.
constexpr uint32_t kEveryRight = (1u << kAllRights.size()) - 1;
constexpr RoleRights kRoles[] = {
    {"admin", "管理员", kEveryRight},
    {"user", "普通用户", kEveryRight & ~bit(Admin)},
    {"finance", "财务", bits(Read, Catalogue, Aftersales, Money, Costs, Export, Backup)},
    {"entry", "录单员", bits(Read, Orders, Ship, Aftersales, Export)},
    {"packer", "打包员", bits(Read, Ship, Export)},
};

const RoleRights& rolesEntry(std::string_view role) {
  for (const auto& r : kRoles)
    if (r.role == role) return r;
  // Index 1 is the "user" row, so reordering kRoles would change what an unknown role is granted.
  return kRoles[1];
}

} // namespace

std::string_view rightName(Right right) {
  switch (right) {
  case Read:
    return "read";
  case Catalogue:
    return "catalogue";
  case Orders:
    return "orders";
  case Ship:
    return "ship";
  case Aftersales:
    return "aftersales";
  case Money:
    return "money";
  case Costs:
    return "costs";
  case Export:
    return "export";
  case Backup:
    return "backup";
  case Admin:
    return "admin";
  }
  return "";
}

bool validRole(std::string_view role) {
  for (const auto& r : kRoles)
    if (r.role == role) return true;
  return false;
}

const std::vector<std::string_view>& allRoles() {
  static const std::vector<std::string_view> roles = [] {
    std::vector<std::string_view> out;
    for (const auto& r : kRoles)
      out.push_back(r.role);
    return out;
  }();
  return roles;
}

std::string_view roleName(std::string_view role) {
  return rolesEntry(role).name;
}

bool roleHas(std::string_view role, Right right) {
  return (rolesEntry(role).rights & bit(right)) != 0;
}

std::vector<std::string> rightNamesOf(std::string_view role) {
  std::vector<std::string> out;
  for (Right r : kAllRights)
    if (roleHas(role, r)) out.emplace_back(rightName(r));
  return out;
}

std::string actorName(std::string_view username) {
  return username == "admin" ? std::string("管理员") : std::string(username);
}

} // namespace cv::auth
