// The Windows half of the connections seen from outside the server library. Windows offers no
// list of a process's own socket handles by local port, so none are listed: the server's
// connection guard then cannot end slow or idle clients there, and only the library's own read
// limits apply.
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace cv::platform {

std::vector<Connection> connectionsTo(int) {
  return {};
}

void endConnection(int socket) {
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

int unusedPort(const std::string& address) {
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return 0;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  int size = sizeof bound;
  const bool ok = ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) == 1 &&
                  ::bind(sock, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
                  ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &size) == 0;
  ::closesocket(sock);
  return ok ? ntohs(bound.sin_port) : 0;
}

LoopbackClient::LoopbackClient(int port)
    : socket_(static_cast<intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = static_cast<SOCKET>(socket_) != INVALID_SOCKET &&
               ::connect(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
}

LoopbackClient::~LoopbackClient() {
  if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
}

bool LoopbackClient::send(std::string_view bytes) {
  return ::send(static_cast<SOCKET>(socket_), bytes.data(), static_cast<int>(bytes.size()), 0) ==
         static_cast<int>(bytes.size());
}

bool LoopbackClient::closedByServer() {
  u_long available = 0;
  if (::ioctlsocket(static_cast<SOCKET>(socket_), FIONREAD, &available) != 0) return true;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(socket_), &readable);
  timeval now{0, 0};
  if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
  char byte;
  return ::recv(static_cast<SOCKET>(socket_), &byte, 1, 0) == 0;
}

} // namespace cv::platform
