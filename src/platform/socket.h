// Options of the server's listening socket and the texts of socket errors.
#pragma once

#include <cstdint>
#include <string>

namespace cv::platform {

// Called on the listening socket before it is bound. POSIX: SO_REUSEADDR only (with
// SO_REUSEPORT a second instance could share a fixed port). Windows: SO_EXCLUSIVEADDRUSE, since
// SO_REUSEADDR there would let another program take over the port.
void prepareListeningSocket(uintptr_t socket);
// Widens the queue of connections waiting on a bound, listening socket.
void widenListenQueue(uintptr_t socket);
// The system's text for the last socket error of this thread; `fallback` when there is none.
std::string lastSocketErrorText(const std::string& fallback);
// Clears the last socket error before a call whose failure is to be described.
void clearSocketError();

} // namespace cv::platform
