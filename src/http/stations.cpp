/*
 * Runs a set of TLS servers that is replaced as a whole: a new set is started only after the old
 * one has stopped listening and been handed to a thread that destroys it. One mutex guards the
 * set, so starting, stopping and the queries never see it half changed.
 */
#include "http/stations.h"

#include <algorithm>

namespace cv {

Stations::Stations(const std::vector<Route>& routes, PageLookup page)
    : routes_(routes), page_(std::move(page)) {}

Stations::~Stations() {
  stop();
  retiring_.clear();
}

void Stations::retireLocked() {
  if (servers_.empty()) return;
  for (auto& server : servers_)
    server->stopListening();
  // Finishing the old servers can mean waiting for a handler that is itself the caller, so it is
  // done on another thread and without holding mu_.
  retiring_.emplace_back([old = std::move(servers_)]() mutable { old.clear(); });
  servers_.clear();
}

Result<void> Stations::listen(Handler& h, const std::vector<std::string>& addresses, int port,
                              const std::string& certPem, const std::string& keyPem) {
  std::lock_guard lock(mu_);
  retireLocked();
  std::vector<std::string> hosts;
  for (const auto& address : addresses)
    hosts.push_back(address + ":" + std::to_string(port));
  std::vector<std::unique_ptr<Server>> started;
  for (const auto& address : addresses) {
    auto server = std::make_unique<Server>(h, routes_, page_);
    // An early return destroys the servers already in `started`, so a failure on the second
    // address also ends the first.
    CV_TRY(server->StartStation(address, port, hosts, certPem, keyPem));
    started.push_back(std::move(server));
  }
  servers_ = std::move(started);
  return {};
}

void Stations::stop() {
  std::lock_guard lock(mu_);
  retireLocked();
}

std::chrono::steady_clock::duration Stations::quietFor() {
  std::lock_guard lock(mu_);
  auto quiet = std::chrono::steady_clock::duration::max();
  for (auto& server : servers_)
    quiet = std::min(quiet, server->quietFor());
  return quiet;
}

bool Stations::listening() {
  std::lock_guard lock(mu_);
  return !servers_.empty();
}

} // namespace cv
