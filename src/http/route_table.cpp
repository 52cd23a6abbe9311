// Every endpoint of the API below /api, one line each, in the order of the API's index.
#include "areas/users/users.h"
#include "http/router.h"

namespace cv {
namespace {

Reply health(Handler&, Request&) { return ok({{"status", "ok"}}); }

} // namespace

const std::vector<Route>& routeTable() {
  static const std::vector<Route> routes = {
      {"GET", "/health", health},
      {"POST", "/auth/login", users::authLogin},
      {"POST", "/auth/logout", users::authLogout},
      {"POST", "/auth/change-password", users::changeOwnPassword},
      {"GET", "/auth/me", users::authMe},
      {"GET", "/users", users::listUsers},
      {"POST", "/users", users::createUser},
      {"POST", "/users/:id/reset-password", users::resetUserPassword},
      {"POST", "/users/:id/status", users::setUserStatus},
      // system
      // products
      // skus
      // stock
      // suppliers
      // sessions
      // session review
      // orders
      // shipping
      // samples
      // aftersales
      // commission
      // customers
      // stats
      // backup
      // export
      // print templates
  };
  return routes;
}

} // namespace cv
