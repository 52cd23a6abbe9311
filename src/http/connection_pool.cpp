#include "http/connection_pool.h"

#include "base/result.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <string_view>

namespace cv {
namespace {

constexpr int kReadTimeoutMs = 10'000;
constexpr int kWriteTimeoutMs = 5'000;
constexpr int kRoomTickMs = 250;
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Beyond this many connections waiting, the one idle longest is closed.
constexpr size_t kMaxWaiting = 1000;

thread_local bool closeAfterRequest = false;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmedView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// What the room needs of a request before it is served. The library parses the header
// again, strictly; this only finds its end, the length of a body and the login token.
struct Head {
  size_t size = 0;       // the header with its blank line
  size_t bodyLength = 0; // Content-Length; 0 when absent or unreadable
  std::string token;     // the X-Token header
  // A NUL in the header or a second Host header, which parsers read differently (the library
  // cuts a value at its NUL): such a request is refused before it reaches the library.
  bool ambiguous = false;
};

constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The head of a request whose header ends (blank line included) at `end` of `pending`.
Head headOf(std::string_view pending, size_t end) {
  Head head;
  head.size = end + 4;
  head.ambiguous = pending.substr(0, end).find('\0') != std::string_view::npos;
  int hosts = 0;
  std::string_view rest = pending.substr(0, end + 2);
  rest.remove_prefix(std::min(rest.size(), rest.find("\r\n") + 2)); // the request line
  while (!rest.empty()) {
    const size_t eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon),
                           value = trimmedView(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Content-Length")) {
      // An unreadable length is left to the library to refuse.
      size_t n = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), n).ptr ==
          value.data() + value.size())
        head.bodyLength = n;
    } else if (equalsIgnoringCase(name, "X-Token")) {
      head.token = std::string(value);
    } else if (equalsIgnoringCase(name, "Host")) {
      head.ambiguous = head.ambiguous || ++hosts > 1;
    }
  }
  return head;
}

} // namespace

struct ConnectionPool::Connection {
  platform::SocketHandle socket;
  SSL* tls = nullptr; // with its handshake done once `secured`
  bool secured = false;
  platform::SocketAddress peer, local;
  std::string pending;      // received and not yet served: the start of the next request
  size_t searched = 0;      // how much of pending holds no blank line
  std::optional<Head> head; // once the next request's header is in
  Clock::time_point since;  // when it began to wait, or when its next request began to arrive
};

// SSL_get_error reads the thread's error queue as well as the call's answer: a failure left there
// by an earlier call (a shutdown towards a peer that had gone) would turn the next connection's
// plain "wait for more bytes" into a fatal error, which closed it without an answer. Every TLS
// call therefore starts on an empty queue.
template <typename Call> int clearedTlsCall(Call call) {
  ERR_clear_error();
  return call();
}

// The TLS session `tls` read or written once: the count, or -1 after waiting up to the limit for
// what the session asks (more bytes to read, room to write), 0 when the peer has closed.
template <typename Call> long tlsCall(SSL* tls, platform::SocketHandle socket, Call call) {
  for (;;) {
    const int n = clearedTlsCall(call);
    if (n > 0) return n;
    switch (SSL_get_error(tls, n)) {
    case SSL_ERROR_WANT_READ:
      if (!platform::waitReadable(socket, kReadTimeoutMs)) return -1;
      break;
    case SSL_ERROR_WANT_WRITE:
      if (!platform::waitWritable(socket, kWriteTimeoutMs)) return -1;
      break;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      return -1;
    }
  }
}

// The connection as the library reads and writes it: the bytes the room received first, then
// the socket (through its TLS session, when it has one), each wait bounded.
class ConnectionStream : public httplib::Stream {
public:
  ConnectionStream(platform::SocketHandle socket, SSL* tls, std::string& pending,
                   const platform::SocketAddress& peer, const platform::SocketAddress& local)
      : socket_(socket), tls_(tls), pending_(pending), peer_(peer), local_(local) {}
  // What the request left unread stays for the next one.
  ~ConnectionStream() override { pending_.erase(0, used_); }

  bool is_readable() const override {
    return used_ < pending_.size() || (tls_ && SSL_pending(tls_) > 0) ||
           platform::waitReadable(socket_, kReadTimeoutMs);
  }
  bool is_writable() const override { return platform::waitWritable(socket_, kWriteTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (used_ < pending_.size()) {
      const size_t n = std::min(size, pending_.size() - used_);
      std::memcpy(ptr, pending_.data() + used_, n);
      used_ += n;
      return static_cast<ssize_t>(n);
    }
    const int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (tls_) return tlsCall(tls_, socket_, [&] { return SSL_read(tls_, ptr, n); });
    if (!platform::waitReadable(socket_, kReadTimeoutMs)) return -1;
    return platform::receiveSome(socket_, ptr, size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      long n;
      if (tls_) {
        const int part = static_cast<int>(std::min<size_t>(size - sent, INT_MAX));
        n = tlsCall(tls_, socket_, [&] { return SSL_write(tls_, ptr + sent, part); });
        if (n <= 0) return -1;
      } else {
        if (!platform::waitWritable(socket_, kWriteTimeoutMs)) return -1;
        n = platform::sendSome(socket_, ptr + sent, size - sent);
        if (n < 0) return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.ip;
    port = peer_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_.ip;
    port = local_.port;
  }
  socket_t socket() const override { return static_cast<socket_t>(socket_); }

private:
  platform::SocketHandle socket_;
  SSL* tls_;
  std::string& pending_;
  size_t used_ = 0;
  const platform::SocketAddress& peer_;
  const platform::SocketAddress& local_;
};

ConnectionPool::ConnectionPool(size_t workers, size_t anonymousWorkers, Serve serve,
                               SignedIn signedIn, ssl_ctx_st* tls)
    : anonymousWorkers_(anonymousWorkers), serve_(std::move(serve)), signedIn_(std::move(signedIn)),
      tls_(tls) {
  room_ = std::thread([this] { waitingRoom(); });
  for (size_t i = 0; i < workers; ++i)
    workers_.emplace_back([this] { work(); });
}

ConnectionPool::~ConnectionPool() {
  stop();
}

void ConnectionPool::add(platform::SocketHandle socket) {
  ++connections_;
  auto c = std::make_unique<Connection>();
  c->socket = socket;
  c->peer = platform::peerAddress(socket);
  c->local = platform::localAddress(socket);
  c->since = Clock::now();
  // The room and the workers wait on a TLS connection themselves: its session must never block.
  if (tls_ && (c->tls = SSL_new(tls_))) {
    platform::setNonBlocking(socket);
    SSL_set_fd(c->tls, static_cast<int>(socket));
    SSL_set_accept_state(c->tls);
  }
  {
    std::lock_guard lock(mu_);
    if (!stopping_ && (c->tls || !tls_)) {
      arriving_.push_back(std::move(c));
      c = nullptr;
    }
  }
  if (c) return close(std::move(c));
  doorbell_.ring();
}

void ConnectionPool::closeAfterThisRequest() {
  closeAfterRequest = true;
}

void ConnectionPool::close(std::unique_ptr<Connection> c) {
  if (c->tls) {
    // A close notice, without waiting for the peer's; what it fails with stays off the queue.
    if (c->secured) clearedTlsCall([&] { return SSL_shutdown(c->tls); });
    ERR_clear_error();
    SSL_free(c->tls);
  }
  platform::endConnection(c->socket);
  platform::closeSocket(c->socket);
  --connections_;
}

void ConnectionPool::waitingRoom() {
  std::vector<platform::SocketHandle> sockets;
  for (;;) {
    std::vector<std::unique_ptr<Connection>> arrived;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      arrived.swap(arriving_);
    }
    // A request that came along with the last one is served without waiting for more bytes.
    for (auto& c : arrived) {
      if (c->tls && SSL_pending(c->tls) > 0 && !receive(*c)) {
        close(std::move(c));
        continue;
      }
      if (!c->pending.empty()) queueIfComplete(c);
      if (c) waiting_.push_back(std::move(c));
    }
    while (waiting_.size() > kMaxWaiting) {
      auto idlest = std::min_element(waiting_.begin(), waiting_.end(),
                                     [](auto& a, auto& b) { return a->since < b->since; });
      close(std::move(*idlest));
      waiting_.erase(idlest);
    }

    sockets.assign(1, doorbell_.handle());
    for (const auto& c : waiting_)
      sockets.push_back(c->socket);
    const std::vector<size_t> ready = platform::readableAmong(sockets, kRoomTickMs);
    const auto now = Clock::now();
    for (size_t i : ready) {
      if (i == 0) {
        doorbell_.clear();
        continue;
      }
      auto& c = waiting_[i - 1];
      const bool wasIdle = c->pending.empty();
      if (!receive(*c)) {
        close(std::move(c));
        continue;
      }
      if (wasIdle && !c->pending.empty()) c->since = now; // a request begins

      queueIfComplete(c);
    }
    for (auto& c : waiting_) {
      if (!c) continue;
      const auto limit = c->pending.empty() ? kIdleLimit : kHeaderLimit;
      if (now - c->since > limit) close(std::move(c));
    }
    std::erase(waiting_, nullptr);
  }
  std::lock_guard lock(mu_);
  for (auto& c : waiting_)
    close(std::move(c));
  for (auto& c : arriving_)
    close(std::move(c));
  waiting_.clear();
  arriving_.clear();
}

bool ConnectionPool::receive(Connection& c) {
  char block[16 * 1024];
  if (!c.tls) {
    const long n = platform::receiveSome(c.socket, block, sizeof block);
    if (n <= 0) return false;
    c.pending.append(block, static_cast<size_t>(n));
    return c.pending.size() <= kMaxHeaderBytes + kShortBody;
  }
  // Everything the session can give now: what it holds decrypted is not seen by a wait on the
  // socket.
  for (;;) {
    const int n = clearedTlsCall(
        [&] { return c.secured ? SSL_read(c.tls, block, sizeof block) : SSL_do_handshake(c.tls); });
    if (n > 0) {
      if (!c.secured)
        c.secured = true;
      else
        c.pending.append(block, static_cast<size_t>(n));
      if (c.pending.size() > kMaxHeaderBytes + kShortBody) return false;
      continue;
    }
    const int error = SSL_get_error(c.tls, n);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }
}

void ConnectionPool::queueIfComplete(std::unique_ptr<Connection>& c) {
  // Only the bytes new since the last look are searched, and the header is read once, so a
  // request sent a byte at a time costs no more than one sent at once.
  if (!c->head) {
    const size_t end = c->pending.find("\r\n\r\n", c->searched < 3 ? 0 : c->searched - 3);
    if (end == std::string::npos) {
      c->searched = c->pending.size();
      if (c->pending.size() > kMaxHeaderBytes) close(std::move(c));
      return;
    }
    c->head = headOf(c->pending, end);
  }
  const Head& head = *c->head;
  if (head.ambiguous) {
    // Sent as far as the socket takes it now: the connection ends with it anyway.
    if (c->tls)
      CV_IGNORE(clearedTlsCall([&] {
        return SSL_write(c->tls, kBadRequest.data(), static_cast<int>(kBadRequest.size()));
      }));
    else
      CV_IGNORE(platform::sendSome(c->socket, kBadRequest.data(), kBadRequest.size()));
    return close(std::move(c));
  }
  // A longer body is read by the worker, at the pace the library's read limit allows.
  if (head.bodyLength <= kShortBody && c->pending.size() < head.size + head.bodyLength) return;
  const bool signedIn = !head.token.empty() && signedIn_(head.token, c->peer.ip);
  {
    std::lock_guard lock(mu_);
    queue_.push_back({std::move(c), signedIn});
  }
  jobReady_.notify_one();
}

bool ConnectionPool::hasJobForWorker() const {
  return std::any_of(queue_.begin(), queue_.end(), [this](const Job& j) {
    return j.signedIn || anonymousServing_ < anonymousWorkers_;
  });
}

void ConnectionPool::work() {
  for (;;) {
    std::unique_lock lock(mu_);
    jobReady_.wait(lock, [this] { return ended_ || hasJobForWorker(); });
    if (ended_) return;
    auto it = std::find_if(queue_.begin(), queue_.end(), [this](const Job& j) {
      return j.signedIn || anonymousServing_ < anonymousWorkers_;
    });
    Job job = std::move(*it);
    queue_.erase(it);
    if (!job.signedIn) ++anonymousServing_;
    serving_.insert(job.connection->socket);
    const bool last = stopping_;
    lock.unlock();

    Connection& c = *job.connection;
    closeAfterRequest = false;
    bool goesOn;
    {
      ConnectionStream stream(c.socket, c.tls, c.pending, c.peer, c.local);
      goesOn = serve_(stream, last) && !last && !closeAfterRequest;
    }
    c.since = Clock::now();
    c.searched = 0;
    c.head.reset();

    lock.lock();
    serving_.erase(c.socket);
    if (!job.signedIn) --anonymousServing_;
    lastServed_ = Clock::now();
    goesOn = goesOn && !stopping_;
    if (goesOn) arriving_.push_back(std::move(job.connection));
    if (serving_.empty() && queue_.empty()) drained_.notify_all();
    lock.unlock();
    if (!job.signedIn) jobReady_.notify_one();
    if (goesOn)
      doorbell_.ring();
    else
      close(std::move(job.connection));
  }
}

void ConnectionPool::drain(Clock::duration grace) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  doorbell_.ring();
  room_.join();
  std::unique_lock lock(mu_);
  drained_.wait_for(lock, grace, [this] { return serving_.empty() && queue_.empty(); });
}

void ConnectionPool::stop() {
  drain(Clock::duration::zero());
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    for (auto& job : queue_)
      close(std::move(job.connection));
    queue_.clear();
    // Reads and writes of requests still running return at once; their handlers finish.
    for (platform::SocketHandle s : serving_)
      platform::endConnection(s);
  }
  jobReady_.notify_all();
  for (auto& t : workers_)
    t.join();
}

ConnectionPool::Load ConnectionPool::load() {
  std::lock_guard lock(mu_);
  return {connections_, queue_.size() + serving_.size()};
}

ConnectionPool::Clock::duration ConnectionPool::quietFor() {
  std::lock_guard lock(mu_);
  return serving_.empty() ? Clock::now() - lastServed_ : Clock::duration::zero();
}

} // namespace cv
