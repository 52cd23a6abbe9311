#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cv::platform {
namespace {

// The port of an IPv4 or IPv6 address, 0 for any other kind.
int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

} // namespace

std::vector<Connection> connectionsTo(int localPort) {
  std::vector<Connection> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (portOf(local) != localPort) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    found.push_back({fd, portOf(peer)});
  }
  return found;
}

void endConnection(int socket) {
  ::shutdown(socket, SHUT_RDWR);
}

int unusedPort(const std::string& address) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return 0;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  socklen_t size = sizeof bound;
  const bool ok = ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) == 1 &&
                  ::bind(sock, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
                  ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &size) == 0;
  ::close(sock);
  return ok ? ntohs(bound.sin_port) : 0;
}

LoopbackClient::LoopbackClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ =
      socket_ >= 0 && ::connect(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&address),
                                sizeof address) == 0;
}

LoopbackClient::~LoopbackClient() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool LoopbackClient::send(std::string_view bytes) {
  return ::send(static_cast<int>(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

bool LoopbackClient::closedByServer() {
  char byte;
  return ::recv(static_cast<int>(socket_), &byte, 1, MSG_DONTWAIT) == 0;
}

} // namespace cv::platform
