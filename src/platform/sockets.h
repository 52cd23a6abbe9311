// The TCP connections this process holds, seen from outside the server library, so that the
// server can end those that a slow or idle client keeps open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

struct Connection {
  int socket = -1;
  int peerPort = 0;
};

// The connected sockets of this process whose local port is `localPort` (the listening socket
// itself is not connected and not listed).
std::vector<Connection> connectionsTo(int localPort);

// Ends both directions of `socket`, so that a thread blocked reading or writing it returns at
// once; the descriptor stays open for its owner to close.
void endConnection(int socket);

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

private:
  intptr_t socket_ = -1;
  bool connected_ = false;
};

} // namespace cv::platform
