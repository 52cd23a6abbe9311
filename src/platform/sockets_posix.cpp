/*
 * Waits on, reads, writes and describes sockets through poll and the POSIX socket calls. Handles
 * travel as SocketHandle, and fdOf turns them back into descriptors; pollOne serves the
 * single-socket waits and the test client's receive. A caller waits first and then reads or sends
 * what the socket has or takes at once, while a pipe's read end can sit in the same poll set to
 * cut that wait short.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cv::platform {
namespace {

int fdOf(SocketHandle socket) {
  return static_cast<int>(socket);
}

// A positive count also covers hang-ups and errors, which poll reports whether asked for or not,
// so a dead socket counts as ready and the next call on it learns why. A wait broken by a signal
// is started again.
bool pollOne(SocketHandle socket, short events, int timeoutMs) {
  pollfd p{fdOf(socket), events, 0};
  int n;
  do
    n = ::poll(&p, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

SocketAddress addressOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    // The port lies in network byte order: 8080 is stored as the bytes 1F 90, which a
    // little-endian machine would read as 36895 without ntohs.
    return {text, ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
  }
  return {};
}

} // namespace

std::vector<size_t> readableAmong(const std::vector<SocketHandle>& sockets, int timeoutMs) {
  std::vector<pollfd> set;
  set.reserve(sockets.size());
  for (SocketHandle s : sockets)
    set.push_back({fdOf(s), POLLIN, 0});
  std::vector<size_t> ready;
  const int n = ::poll(set.data(), set.size(), timeoutMs);
  if (n <= 0) return ready;
  // The set was filled in the order of `sockets`, so an index here is a position there: with the
  // first and third of three ready the result is {0, 2}.
  for (size_t i = 0; i < set.size(); ++i)
    if (set[i].revents != 0) ready.push_back(i);
  return ready;
}

bool waitReadable(SocketHandle socket, int timeoutMs) {
  return pollOne(socket, POLLIN, timeoutMs);
}

bool waitWritable(SocketHandle socket, int timeoutMs) {
  return pollOne(socket, POLLOUT, timeoutMs);
}

long receiveSome(SocketHandle socket, char* data, size_t size) {
  ssize_t n;
  do
    n = ::recv(fdOf(socket), data, size, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long sendSome(SocketHandle socket, const char* data, size_t size) {
  ssize_t n;
  // Without MSG_NOSIGNAL a send to a peer that has gone would raise SIGPIPE, which by default ends
  // the process.
  do
    n = ::send(fdOf(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  // A full send buffer gives 0 rather than -1, so the caller can tell it from a broken connection
  // and use waitWritable before trying again.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return static_cast<long>(n);
}

void endConnection(SocketHandle socket) {
  ::shutdown(fdOf(socket), SHUT_RDWR);
}

void closeSocket(SocketHandle socket) {
  ::close(fdOf(socket));
}

void setNonBlocking(SocketHandle socket) {
  ::fcntl(fdOf(socket), F_SETFL, ::fcntl(fdOf(socket), F_GETFL) | O_NONBLOCK);
}

SocketAddress peerAddress(SocketHandle socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return addressOf(address);
}

SocketAddress localAddress(SocketHandle socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return addressOf(address);
}

Doorbell::Doorbell() {
  int ends[2] = {-1, -1};
  if (::pipe(ends) == 0) {
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  }
  // When pipe failed both ends stay -1. The value survives the trip through SocketHandle and fdOf,
  // and poll skips negative descriptors.
  read_ = static_cast<SocketHandle>(ends[0]);
  write_ = static_cast<SocketHandle>(ends[1]);
}

Doorbell::~Doorbell() {
  ::close(fdOf(read_));
  ::close(fdOf(write_));
}

void Doorbell::ring() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(fdOf(write_), &byte, 1); // a full pipe rang already
}

void Doorbell::clear() {
  char bytes[64];
  // 130 waiting rings take reads of 64, 64 and 2 bytes; the next read fails because the pipe is
  // empty and non-blocking, which ends the loop. On a blocking pipe it would hang.
  while (::read(fdOf(read_), bytes, sizeof bytes) > 0) {
  }
}

int unusedPort(const std::string& address) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return 0;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  socklen_t size = sizeof bound;
  // sin_port is still 0 here, so bind picks the port and getsockname writes the pick back into
  // `bound`.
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

constexpr int kPauseMs = 50;

std::string LoopbackClient::receive(int timeoutMs) {
  std::string got;
  char block[4096];
  for (int wait = timeoutMs;; wait = kPauseMs) {
    if (!pollOne(static_cast<SocketHandle>(socket_), POLLIN, wait)) break;
    const ssize_t n = ::recv(static_cast<int>(socket_), block, sizeof block, 0);
    if (n <= 0) break;
    got.append(block, static_cast<size_t>(n));
  }
  return got;
}

} // namespace cv::platform
