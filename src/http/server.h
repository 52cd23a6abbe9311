// The loopback HTTP server: the API under /api and, when mounted, the interface page at /.
#pragma once

#include "base/result.h"
#include "http/connection_guard.h"
#include "http/handler.h"
#include "http/router.h"
#include "page/page_source.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace cv {

class Server {
public:
  Server(Handler& handler, const std::vector<Route>& routes, PageLookup page = {});
  ~Server();

  // Listens on 127.0.0.1 at the port of CORVANTA_API_PORT, or one the system picks, and
  // serves on a background thread. Returns the base address "http://127.0.0.1:PORT".
  Result<std::string> Start();
  // Stops serving, ends every connection and waits for the serving thread; it returns at once
  // whatever the clients do, only waiting for the handlers that are running.
  void stop();
  // How long no request has been handled (zero while one runs), for work that waits for a
  // quiet moment.
  std::chrono::steady_clock::duration quietFor() { return guard_.quietFor(); }

private:
  Handler& handler_;
  Router router_;
  PageLookup page_;
  std::vector<std::string> hosts_; // the Host values answered; set before serving begins
  ConnectionGuard guard_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
};

} // namespace cv
