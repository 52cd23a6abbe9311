// Runs the server's connections on a fixed pool of workers one request at a time, so that no
// client holds a worker between its requests. A connection waits for its next request in one
// waiting room, outside the pool, until the request's header (and its body, when short) has
// arrived; only then does it queue for a worker. The queue is served in arrival order, one
// request per connection at a time, so busy clients take turns with everyone else; requests
// without a live login share a few of the workers, so that logins and health checks cannot
// take them all. Connections idle for long and headers that never end are closed in the room.
// Given a TLS context, the pool speaks TLS on every connection, the handshake too in the room.
#pragma once

#include "platform/sockets.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Stream;
}
struct ssl_ctx_st;

namespace cv {

class ConnectionPool {
public:
  using Clock = std::chrono::steady_clock;
  // How long a connection may wait for its next request, and how long a request may take from
  // its first byte until its header and short body are in.
  static constexpr auto kIdleLimit = std::chrono::seconds(5);
  static constexpr auto kHeaderLimit = std::chrono::seconds(10);
  // A body up to this size is read in the waiting room with its header.
  static constexpr size_t kShortBody = 64 * 1024;

  // Serves one request read from `stream`; `last` asks for it to be the connection's last.
  // Returns true when the connection may carry another request.
  using Serve = std::function<bool(httplib::Stream& stream, bool last)>;
  // True when `token` (the X-Token header) belongs to a live login of the client at `peerIp`.
  using SignedIn = std::function<bool(const std::string& token, const std::string& peerIp)>;

  // `tls`, when given, outlives the pool.
  ConnectionPool(size_t workers, size_t anonymousWorkers, Serve serve, SignedIn signedIn,
                 ssl_ctx_st* tls = nullptr);
  ~ConnectionPool();

  // Takes over a newly accepted connection; the pool closes it.
  void add(platform::SocketHandle socket);
  // Stops taking requests: idle connections, and any connection added from now on, are closed
  // at once. Returns once the requests already received are answered, or after `grace`.
  void drain(Clock::duration grace);
  // Drains without grace if that has not been done, ends the connections still being served
  // and returns once every worker has finished.
  void stop();
  // How long no request has been served: zero while one runs.
  Clock::duration quietFor();
  // What the pool holds at this moment: its open connections, and the requests received and
  // not yet answered (waiting for a worker or being served).
  struct Load {
    size_t connections = 0, unanswered = 0;
  };
  Load load();

  // Called while serving a request: the connection is closed once it is answered (for a
  // refusal that leaves the body unread).
  static void closeAfterThisRequest();

private:
  struct Connection;
  struct Job {
    std::unique_ptr<Connection> connection;
    bool signedIn;
  };
  void waitingRoom();
  // Reads what arrived (after the TLS handshake, when there is one); false when the
  // connection is to be closed.
  bool receive(Connection& c);
  void queueIfComplete(std::unique_ptr<Connection>& c);
  void work();
  bool hasJobForWorker() const; // with mu_ held
  void close(std::unique_ptr<Connection> c);

  const size_t anonymousWorkers_;
  const Serve serve_;
  const SignedIn signedIn_;
  ssl_ctx_st* const tls_;

  std::mutex mu_;
  std::condition_variable jobReady_;
  std::condition_variable drained_;
  std::deque<Job> queue_;
  std::vector<std::unique_ptr<Connection>> arriving_; // new, or back from a worker
  std::set<platform::SocketHandle> serving_;
  size_t anonymousServing_ = 0;
  bool stopping_ = false;
  bool ended_ = false;
  Clock::time_point lastServed_ = Clock::now();
  std::atomic<size_t> connections_{0}; // taken by add and not yet closed

  platform::Doorbell doorbell_;
  std::vector<std::unique_ptr<Connection>> waiting_; // the room's own
  std::thread room_;
  std::vector<std::thread> workers_;
};

} // namespace cv
