// The Windows half of the server's sockets: WSAPoll for the waits, a loopback datagram socket
// as the doorbell (WSAPoll waits on sockets only).
#include "platform/sockets.h"

#include <chrono>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace cv::platform {
namespace {

SOCKET handleOf(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

// WSAPoll reports hang-ups and errors whether asked for or not, and they count as ready here, so
// the call that follows meets the close or the error instead of waiting.
bool pollOne(SocketHandle socket, short events, int timeoutMs) {
  WSAPOLLFD p{handleOf(socket), events, 0};
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

SocketAddress addressOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return {text, ntohs(v4.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
  }
  // An address of another family gives an empty ip and port 0, the same answer peerAddress and
  // localAddress give when the lookup fails.
  return {};
}

} // namespace

std::vector<size_t> readableAmong(const std::vector<SocketHandle>& sockets, int timeoutMs) {
  std::vector<WSAPOLLFD> set;
  set.reserve(sockets.size());
  for (SocketHandle s : sockets)
    set.push_back({handleOf(s), POLLRDNORM, 0});
  std::vector<size_t> ready;
  if (::WSAPoll(set.data(), static_cast<ULONG>(set.size()), timeoutMs) <= 0) return ready;
  // Testing for any flag, not just POLLRDNORM, is what brings closed and failed sockets into the
  // result.
  for (size_t i = 0; i < set.size(); ++i)
    if (set[i].revents != 0) ready.push_back(i);
  return ready;
}

bool waitReadable(SocketHandle socket, int timeoutMs) {
  return pollOne(socket, POLLRDNORM, timeoutMs);
}

bool waitWritable(SocketHandle socket, int timeoutMs) {
  return pollOne(socket, POLLWRNORM, timeoutMs);
}

long receiveSome(SocketHandle socket, char* data, size_t size) {
  // The poll with no timeout keeps recv from blocking on a socket left in blocking mode. Nothing
  // arrived is therefore -1, and 0 from recv keeps its one meaning, that the peer has closed.
  if (!pollOne(socket, POLLRDNORM, 0)) return -1;
  const int n = ::recv(handleOf(socket), data, static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long sendSome(SocketHandle socket, const char* data, size_t size) {
  const int n = ::send(handleOf(socket), data, static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void endConnection(SocketHandle socket) {
  ::shutdown(handleOf(socket), SD_BOTH);
}

void closeSocket(SocketHandle socket) {
  ::closesocket(handleOf(socket));
}

void setNonBlocking(SocketHandle socket) {
  u_long nonBlocking = 1;
  ::ioctlsocket(handleOf(socket), FIONBIO, &nonBlocking);
}

SocketAddress peerAddress(SocketHandle socket) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getpeername(handleOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return addressOf(address);
}

SocketAddress localAddress(SocketHandle socket) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getsockname(handleOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return addressOf(address);
}

Doorbell::Doorbell() {
  const SOCKET in = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  const SOCKET out = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  ::bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(in, reinterpret_cast<sockaddr*>(&address), &size);
  ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Both ends must not block: clear reads until nothing is left, and ring must not hold up the
  // thread that calls it.
  u_long nonBlocking = 1;
  ::ioctlsocket(in, FIONBIO, &nonBlocking);
  ::ioctlsocket(out, FIONBIO, &nonBlocking);
  read_ = static_cast<SocketHandle>(in);
  write_ = static_cast<SocketHandle>(out);
}

Doorbell::~Doorbell() {
  ::closesocket(handleOf(read_));
  ::closesocket(handleOf(write_));
}

void Doorbell::ring() {
  const char byte = 1;
  ::send(handleOf(write_), &byte, 1, 0);
}

void Doorbell::clear() {
  char bytes[64];
  // Each ring is a datagram of one byte and each recv takes one datagram, so three rings need
  // three reads. The fourth finds nothing, returns SOCKET_ERROR and ends the loop.
  while (::recv(handleOf(read_), bytes, sizeof bytes, 0) > 0) {
  }
}

int unusedPort(const std::string& address) {
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return 0;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  int size = sizeof bound;
  // The steps stop at the first failure, such as text that is not an IPv4 address, and the socket
  // is closed either way. Since it is closed before the port is returned, the port is free for the
  // caller to bind, but not reserved for it.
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
  // SOCKET is unsigned, so failure is told by comparing with INVALID_SOCKET, not by a sign test.
  // That value is kept as -1 in `socket_` and casts back unchanged, which the destructor relies on
  // too.
  connected_ = static_cast<SOCKET>(socket_) != INVALID_SOCKET &&
               ::connect(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
}

LoopbackClient::~LoopbackClient() {
  if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
}

bool LoopbackClient::send(std::string_view bytes) {
  // One blocking send carries everything; a short count or SOCKET_ERROR both fail the comparison
  // and return false.
  return ::send(static_cast<SOCKET>(socket_), bytes.data(), static_cast<int>(bytes.size()), 0) ==
         static_cast<int>(bytes.size());
}

bool LoopbackClient::closedByServer() {
  if (!pollOne(static_cast<SocketHandle>(socket_), POLLRDNORM, 0)) return false;
  char byte;
  // MSG_PEEK leaves a waiting byte in place, so asking does not take it away from a later receive.
  return ::recv(static_cast<SOCKET>(socket_), &byte, 1, MSG_PEEK) == 0;
}

constexpr int kPauseMs = 50;

std::string LoopbackClient::receive(int timeoutMs) {
  std::string got;
  char block[4096];
  // Only the first wait uses `timeoutMs`; each later one allows kPauseMs. With 2000, a reply that
  // starts after 1500 ms is still caught, and then 50 ms of silence ends the loop. A steady sender
  // can thus keep the call going past `timeoutMs`.
  for (int wait = timeoutMs;; wait = kPauseMs) {
    if (!pollOne(static_cast<SocketHandle>(socket_), POLLRDNORM, wait)) break;
    const int n = ::recv(static_cast<SOCKET>(socket_), block, sizeof block, 0);
    if (n <= 0) break;
    got.append(block, static_cast<size_t>(n));
  }
  return got;
}

} // namespace cv::platform
