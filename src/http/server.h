// The HTTP server: the API under /api and, when mounted, the interface page at /. It listens
// either on loopback in plain HTTP, for this PC, or on one network address over TLS, for the
// shop's other PCs (stations), whose requests carry the client's address as their station.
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

namespace httplib {
class Server;
}

struct ssl_ctx_st;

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
  // Stops accepting and closes the idle connections at once; the requests already received
  // are served and answered within kStopGrace, after which their connections are ended. Returns
  // once every handler has returned, so that the database can be closed after it.
  void stop();
  static constexpr auto kStopGrace = std::chrono::seconds(10);
  // The first half of stop() without its grace: stops accepting and taking requests and closes
  // the idle connections, without waiting for the requests being served.
  void stopListening();
  // How long no request has been handled (zero while one runs), for work that waits for a
  // quiet moment.
  std::chrono::steady_clock::duration quietFor() {
    return pool_ ? pool_->quietFor() : std::chrono::steady_clock::duration::zero();
  }
  // The connections and requests the server holds at this moment (see ConnectionPool::load).
  ConnectionPool::Load load() { return pool_ ? pool_->load() : ConnectionPool::Load{}; }

private:
  // Sets the options and handlers of http_.
  void configure();
  // Binds `address`:`port` (0: one the system picks); the bound port, or the failure.
  Result<int> bind(const std::string& address, int port);
  // Serves the bound port on thread_ and returns once the serving loop runs.
  void serve();

  Handler& handler_;
  Router router_;
  PageLookup page_;
  // The Host values answered and the origins whose pages may call; set before serving begins.
  std::vector<std::string> hosts_;
  OwnOrigins origins_;
  bool station_ = false; // serves the network: requests carry the client address
  struct TlsContextFree {
    void operator()(ssl_ctx_st* ctx) const;
  };
  std::unique_ptr<ssl_ctx_st, TlsContextFree> tls_; // a station's; outlives the pool
  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<LibraryServer> http_;
  std::thread thread_;
};

} // namespace cv
