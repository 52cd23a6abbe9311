// The server's connected sockets, handled outside the server library: waiting for bytes on
// many at once, reading and writing with time limits, their addresses, and a doorbell that
// wakes a waiting thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

using SocketHandle = uintptr_t;

// The sockets of `sockets` that have bytes to read or were closed by the peer, found within
// `timeoutMs` (at once when some already are): their positions in `sockets`.
std::vector<size_t> readableAmong(const std::vector<SocketHandle>& sockets, int timeoutMs);
// True when `socket` has bytes to read (or was closed) within `timeoutMs`.
bool waitReadable(SocketHandle socket, int timeoutMs);
// True when `socket` can take bytes within `timeoutMs`.
bool waitWritable(SocketHandle socket, int timeoutMs);
// Reads what has arrived, at most `size` bytes, without waiting: the count, 0 when the peer has
// closed, -1 on an error or when nothing has arrived.
long receiveSome(SocketHandle socket, char* data, size_t size);
// Sends what the socket takes of `data` now: the count, or -1 on an error.
long sendSome(SocketHandle socket, const char* data, size_t size);
// Ends both directions, so that a thread blocked on the socket returns at once; the handle
// stays open for its owner to close.
void endConnection(SocketHandle socket);
void closeSocket(SocketHandle socket);
// Makes reads and writes on `socket` return at once instead of waiting (for a TLS session that
// its owner waits on itself).
void setNonBlocking(SocketHandle socket);

struct SocketAddress {
  std::string ip;
  int port = 0;
};
SocketAddress peerAddress(SocketHandle socket);
SocketAddress localAddress(SocketHandle socket);

// Wakes a thread waiting in readableAmong: its handle is waited on beside the sockets.
class Doorbell {
public:
  Doorbell();
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;
  SocketHandle handle() const { return read_; }
  void ring();
  // Takes back the rings heard so far.
  void clear();

private:
  SocketHandle read_;
  SocketHandle write_;
};

// A TCP port on the IPv4 address `address` that nothing listens on at the moment of asking (the
// system's pick for a bind to port 0); 0 when none could be had. For tests that must name a
// port beforehand and may run beside other copies of themselves.
int unusedPort(const std::string& address);

// A plain TCP connection to 127.0.0.1:`port`, closed with the object: for tests that play a
// client slower than any HTTP library would be.
class LoopbackClient {
public:
  explicit LoopbackClient(int port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;
  bool connected() const { return connected_; }
  // True when every byte was sent.
  bool send(std::string_view bytes);
  // True once the server has closed its end (asked without waiting).
  bool closedByServer();
  // What the server sends: waits up to `timeoutMs` for its first bytes, then reads until the
  // server closes or pauses for 50 ms.
  std::string receive(int timeoutMs);

private:
  intptr_t socket_ = -1;
  bool connected_ = false;
};

} // namespace cv::platform
