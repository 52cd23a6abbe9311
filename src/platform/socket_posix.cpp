// The POSIX half of the socket options.
#include "platform/socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace cv::platform {

void prepareListeningSocket(uintptr_t socket) {
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void widenListenQueue(uintptr_t socket) {
  ::listen(static_cast<int>(socket), SOMAXCONN);
}

std::string lastSocketErrorText(const std::string& fallback) {
  // errno keeps its value across successful calls, so the text is meaningful only if
  // clearSocketError ran before the failing call.
  return errno ? std::strerror(errno) : fallback;
}

void clearSocketError() {
  errno = 0;
}

} // namespace cv::platform
