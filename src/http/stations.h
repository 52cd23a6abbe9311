// The listeners that serve the shop's other PCs: one TLS server per network address of this
// machine, all on one port, with the same routes and page as the loopback server.
#pragma once

#include "base/result.h"
#include "http/router.h"
#include "http/server.h"
#include "page/page_source.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv {

class Stations {
public:
  Stations(const std::vector<Route>& routes, PageLookup page);
  ~Stations();

  // Ends any listening, then listens on every address at `port` with the PEM certificate and
  // key; a Host is answered when it names one of the addresses with the port. On a failure
  // nothing listens and the error is the system's text for the bind.
  Result<void> listen(Handler& h, const std::vector<std::string>& addresses, int port,
                      const std::string& certPem, const std::string& keyPem);
  // Ends the listening and every connection at once. A handler of these listeners may call it
  // (a restore made from another PC): the servers are then waited for on a thread of their own.
  void stop();
  bool listening();
  // How long none of the listeners has handled a request (zero while one runs); the longest
  // possible time while none listens.
  std::chrono::steady_clock::duration quietFor();

private:
  void retireLocked(); // runs with mu_ held

  const std::vector<Route>& routes_;
  PageLookup page_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Server>> servers_; // guarded by mu_
  std::vector<std::jthread> retiring_;           // each waits for stopped servers to finish
};

} // namespace cv
