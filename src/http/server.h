// The loopback HTTP server: the API under /api and, when mounted, the interface page at /.
#pragma once

#include "base/result.h"
#include "http/connection_pool.h"
#include "http/handler.h"
#include "http/origins.h"
#include "http/router.h"
#include "page/page_source.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace cv {

class LibraryServer;

class Server {
public:
  Server(Handler& handler, const std::vector<Route>& routes, PageLookup page = {});
  ~Server();

  // Listens on 127.0.0.1 at the port of CORVANTA_API_PORT, or one the system picks, and
  // serves on a background thread. Returns the base address "http://127.0.0.1:PORT".
  Result<std::string> Start();
  // Stops accepting and closes the idle connections at once; the requests already received
  // are served and answered within kStopGrace, after which their connections are ended. Returns
  // once every handler has returned, so that the database can be closed after it.
  void stop();
  static constexpr auto kStopGrace = std::chrono::seconds(10);
  // How long no request has been handled (zero while one runs), for work that waits for a
  // quiet moment.
  std::chrono::steady_clock::duration quietFor() { return pool_.quietFor(); }

private:
  Handler& handler_;
  Router router_;
  PageLookup page_;
  // The Host values answered and the origins whose pages may call; set before serving begins.
  std::vector<std::string> hosts_;
  OwnOrigins origins_;
  ConnectionPool pool_;
  std::unique_ptr<LibraryServer> http_;
  std::thread thread_;
};

} // namespace cv
