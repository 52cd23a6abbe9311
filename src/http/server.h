// The HTTP server: the API under /api and, when mounted, the interface page at /. It listens
// either on loopback in plain HTTP, for this PC, or on one network address over TLS, for the
// shop's other PCs (stations), whose requests carry the client's address as their station.
#pragma once

#include "base/result.h"
#include "http/connection_guard.h"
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

namespace httplib {
class Server;
}

namespace cv {

class LibraryServer;

class Server {
public:
  Server(Handler& handler, const std::vector<Route>& routes, PageLookup page = {});
  ~Server();

  // Listens on 127.0.0.1 at the port of CORVANTA_API_PORT, or one the system picks, and
  // serves on a background thread. Returns the base address "http://127.0.0.1:PORT". Its
  // connections wait for their requests outside the workers (see ConnectionPool).
  Result<std::string> Start();
  // Listens on `address`:`port` over TLS with the PEM certificate and key and serves on a
  // background thread, answering only the Host values `hosts`. Fails with the system's text
  // when the port cannot be bound.
  Result<void> StartStation(const std::string& address, int port, std::vector<std::string> hosts,
                            const std::string& certPem, const std::string& keyPem);
  // Stops serving and waits for the serving thread and the handlers. On loopback the idle
  // connections are closed at once and the requests already received are answered within
  // kStopGrace, after which their connections are ended; a station's are ended at once.
  void stop();
  static constexpr auto kStopGrace = std::chrono::seconds(10);
  // The first half of stop(): closes the listening socket and ends every connection, without
  // waiting for anything.
  void stopListening();
  // How long no request has been handled (zero while one runs), for work that waits for a
  // quiet moment.
  std::chrono::steady_clock::duration quietFor() {
    return pool_ ? pool_->quietFor() : guard_.quietFor();
  }

private:
  // Sets the options and handlers of http_.
  void configure();
  // Binds `address`:`port` (0: one the system picks); the bound port, or the failure.
  Result<int> bind(const std::string& address, int port);
  // Serves the bound port on thread_ and returns once the serving loop runs.
  void serve(int port);

  Handler& handler_;
  Router router_;
  PageLookup page_;
  // The Host values answered and the origins whose pages may call; set before serving begins.
  std::vector<std::string> hosts_;
  OwnOrigins origins_;
  bool station_ = false; // serves the network: requests carry the client address
  // The loopback server's connections run on the pool; a station's TLS connections on the
  // guard's workers, a worker each for as long as the connection lasts.
  std::unique_ptr<ConnectionPool> pool_;
  ConnectionGuard guard_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
};

} // namespace cv
