/*
 * Runs the server's connections on a fixed pool and ends those that occupy it without a request
 * being handled. Pool copies its queue length into the guard's waiting_, while enter and leave
 * record by peer port which clients are in a handler. A watcher thread combines both with the
 * platform's list of open connections in inspect, every kWatchInterval or sooner when a connection
 * finds no idle worker. The guard must outlive its pools, which hold a reference to it.
 */
#include "http/connection_guard.h"

#include "platform/sockets.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <httplib.h>
#include <vector>

namespace cv {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(250);

} // namespace

// A fixed set of workers taking connections in arrival order, telling the guard how many wait.
class ConnectionGuard::Pool : public httplib::TaskQueue {
public:
  Pool(ConnectionGuard& guard, size_t workers) : guard_(guard) {
    for (size_t i = 0; i < workers; ++i)
      threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> connection) override {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(connection));
      setWaiting();
    }
    ready_.notify_one();
    if (idle_ == 0) guard_.connectionWaits();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      t.join();
  }

private:
  void work() {
    for (;;) {
      std::function<void()> connection;
      {
        std::unique_lock lock(mu_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // Stopping alone does not end a worker: connections still queued are run first.
        if (jobs_.empty()) return;
        connection = std::move(jobs_.front());
        jobs_.pop_front();
        setWaiting();
      }
      connection();
    }
  }
  void setWaiting() { // runs with mu_ held
    // The lock order is the pool's mutex, then the guard's; taking the pool's while holding the
    // guard's could deadlock.
    std::lock_guard lock(guard_.mu_);
    guard_.waiting_ = jobs_.size();
  }

  ConnectionGuard& guard_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::atomic<size_t> idle_ = 0;
  bool stopping_ = false;
};

ConnectionGuard::ConnectionGuard(size_t workers) : workers_(workers) {}

ConnectionGuard::~ConnectionGuard() {
  stop();
}

httplib::TaskQueue* ConnectionGuard::newPool() {
  return new Pool(*this, workers_);
}

void ConnectionGuard::watch(int port) {
  std::lock_guard lock(mu_);
  port_ = port;
  watcher_ = std::thread([this] { run(); });
}

void ConnectionGuard::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    for (const auto& c : platform::connectionsTo(port_))
      platform::endConnection(c.socket);
  }
  wake_.notify_all();
  // Joined with mu_ released, because run needs it again to leave its wait.
  if (watcher_.joinable()) watcher_.join();
}

void ConnectionGuard::enter(int peerPort) {
  std::lock_guard lock(mu_);
  ++peers_[peerPort].inHandler;
  ++handling_;
}

void ConnectionGuard::leave(int peerPort) {
  std::lock_guard lock(mu_);
  Peer& p = peers_[peerPort];
  --p.inHandler;
  p.since = lastHandled_ = Clock::now();
  --handling_;
}

ConnectionGuard::Clock::duration ConnectionGuard::quietFor() {
  std::lock_guard lock(mu_);
  return handling_ > 0 ? Clock::duration::zero() : Clock::now() - lastHandled_;
}

void ConnectionGuard::connectionWaits() {
  // Notifying without mu_ can miss the watcher just before it sleeps; its timed wait limits the
  // delay to one interval.
  wake_.notify_all();
}

void ConnectionGuard::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    inspect();
    wake_.wait_for(lock, kWatchInterval);
  }
}

void ConnectionGuard::inspect() {
  const auto now = Clock::now();
  const auto connections = platform::connectionsTo(port_);
  // Forget clients that are gone; a new one starts its time now.
  std::map<int, Peer> current;
  for (const auto& c : connections) {
    auto it = peers_.find(c.peerPort);
    current[c.peerPort] = it != peers_.end() ? it->second : Peer{now, 0};
  }
  // Keeps a client whose connection has vanished while its handler still runs; without the entry,
  // leave would create a new one and count it down to -1.
  for (const auto& [port, peer] : peers_)
    if (peer.inHandler > 0) current.emplace(port, peer);
  peers_ = std::move(current);

  // Between handlers, longest idle first.
  std::vector<platform::Connection> idle;
  for (const auto& c : connections)
    if (peers_[c.peerPort].inHandler == 0) idle.push_back(c);
  std::sort(idle.begin(), idle.end(), [&](const auto& a, const auto& b) {
    return peers_[a.peerPort].since < peers_[b.peerPort].since;
  });
  size_t toFree = waiting_;
  for (const auto& c : idle) {
    const auto quiet = now - peers_[c.peerPort].since;
    // A connection accepted a moment ago may be one of those waiting for a worker.
    const bool makeRoom = toFree > 0 && quiet > kWatchInterval;
    // Past 15 s (5 + 10) a connection ends regardless. With two waiting and idle times of 8 s, 3 s
    // and 1 s, the first two end and the third stays, since toFree has reached 0.
    if (quiet <= kIdleLimit + kHeaderLimit && !makeRoom) continue;
    platform::endConnection(c.socket);
    if (toFree > 0) --toFree;
  }
}

} // namespace cv
