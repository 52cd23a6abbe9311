// Every endpoint of the API below /api, one line each, in the order of the API's index.
#include "areas/orders/orders.h"
#include "areas/sessions/sessions.h"
#include "areas/shipping/shipping.h"
#include "areas/users/users.h"
#include "http/router.h"

namespace cv {
namespace {

// Uses neither the database nor the sessions, so it tells only that the server is answering. The
// server lists its path as public, which lets it be called before a login.
Reply health(Handler&, Request&) { return ok({{"status", "ok"}}); }

} // namespace

// The router takes the first entry that fits, so a fixed path must stand before a capture with the
// same method and segment count: "/sessions/options" placed after "/sessions/:id" would be taken
// as the id "options". "/session/options" has another first segment and cannot clash. Entries that
// leave out the fourth member have a null adminOnly, and the dispatcher then makes no role check.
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
      {"GET", "/sessions", sessions::listSessions},
      {"GET", "/session/options", sessions::sessionOptions},
      {"GET", "/anchor/options", sessions::anchorOptions},
      {"GET", "/sessions/:id", sessions::getSession},
      {"POST", "/sessions", sessions::createSession},
      {"PUT", "/sessions/:id", sessions::updateSession},
      {"DELETE", "/sessions/:id", sessions::deleteSession},
      {"POST", "/sessions/:id/start", sessions::startSession},
      {"POST", "/sessions/:id/end", sessions::endSession},
      {"POST", "/sessions/:id/cancel", sessions::cancelSession},
      // session review
      // orders
      {"GET", "/orders", orders::listOrders},
      {"GET", "/orders/:id", orders::getOrder},
      {"POST", "/orders", orders::createOrder},
      {"PUT", "/orders/:id", orders::updateOrder},
      {"POST", "/orders/:id/cancel", orders::cancelOrder},
      // shipping
      {"POST", "/orders/:id/ship", shipping::shipOrder},
      {"POST", "/ship/batch", shipping::batchShip},
      {"GET", "/shipments", shipping::listShipments},
      // samples
      // aftersales
      // commission
      // customers
      // stats
      // backup
      // export
      // print templates
  };
  // Returned by reference to the one static table because a Router keeps pointers to its elements;
  // one built from a temporary copy would be left with dangling pointers.
  return routes;
}

} // namespace cv
