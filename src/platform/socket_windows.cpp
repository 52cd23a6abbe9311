// The Windows half of the socket options.
#include "platform/socket.h"
#include "platform/windows_text.h"

#include <winsock2.h>

namespace cv::platform {

void prepareListeningSocket(uintptr_t socket) {
  // Winsock takes the option's value as a char pointer plus a size, hence the cast of this BOOL.
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

void widenListenQueue(uintptr_t socket) {
  ::listen(static_cast<SOCKET>(socket), SOMAXCONN);
}

std::string lastSocketErrorText(const std::string& fallback) {
  // Winsock keeps its error code apart from errno; zero means none is recorded and selects the
  // fallback.
  const int code = WSAGetLastError();
  return code ? win::errorText(static_cast<DWORD>(code)) : fallback;
}

void clearSocketError() {
  WSASetLastError(0);
}

} // namespace cv::platform
