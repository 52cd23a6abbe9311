// Keeps slow and idle clients from holding the server's workers. The library gives every
// connection one worker for as long as it lives and bounds only each single read, so a client
// sending its header a byte at a time, or many connections left open, would hold every worker.
// The guard runs the connections on its own pool of workers and watches them from outside:
// a connection that has not reached a handler for longer than a header may take is ended, and
// while connections wait for a worker the connections that have been idle longest are ended
// to make room. Stopping ends every connection at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

namespace httplib {
class TaskQueue;
}

namespace cv {

class ConnectionGuard {
public:
  using Clock = std::chrono::steady_clock;
  // How long a connection may stay between handlers: the keep-alive wait for the next request
  // plus the time its whole header may take.
  static constexpr auto kIdleLimit = std::chrono::seconds(5);
  static constexpr auto kHeaderLimit = std::chrono::seconds(10);

  explicit ConnectionGuard(size_t workers);
  ~ConnectionGuard();

  // A new pool of workers for the library, which owns and deletes it; it reports to this guard.
  httplib::TaskQueue* newPool();
  // Starts watching the connections to `port`.
  void watch(int port);
  // Ends every connection and stops watching; the pool's workers then finish their connections
  // at once.
  void stop();

  // A request of the client at `peerPort` is being handled between enter and leave.
  void enter(int peerPort);
  void leave(int peerPort);
  // Enters for its lifetime.
  class Visit {
  public:
    Visit(ConnectionGuard& guard, int peerPort) : guard_(guard), peer_(peerPort) {
      guard_.enter(peer_);
    }
    ~Visit() { guard_.leave(peer_); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

  private:
    ConnectionGuard& guard_;
    int peer_;
  };
  // How long no request has been handled: zero while one runs.
  Clock::duration quietFor();

private:
  class Pool;
  struct Peer {
    Clock::time_point since; // first seen, or the end of its last request
    int inHandler = 0;
  };
  void run();
  void inspect(); // runs with mu_ held
  void connectionWaits();

  const size_t workers_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<int, Peer> peers_; // by peer port
  size_t waiting_ = 0;        // connections accepted and not yet given a worker
  int handling_ = 0;          // requests in handlers now
  Clock::time_point lastHandled_ = Clock::now();
  int port_ = 0;
  bool stopping_ = false;
  std::thread watcher_;
};

} // namespace cv
