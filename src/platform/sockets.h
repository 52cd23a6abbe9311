// The TCP connections this process holds, seen from outside the server library, so that the
// server can end those that a slow or idle client keeps open.
#pragma once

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

} // namespace cv::platform
