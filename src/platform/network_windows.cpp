// winsock2.h before windows.h (which windows_text.h includes), iphlpapi.h after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/network.h"
#include "platform/windows_text.h"

#include <iphlpapi.h>

#include <algorithm>
#include <vector>

namespace cv::platform {

// Walks the adapters and, within each, its addresses, since one adapter can hold several. On
// failure the list is empty, which looks the same as a machine without a network.
std::vector<std::string> localIPv4Addresses() {
  std::vector<std::string> found;
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the call that sizes it and the call that fills it.
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    // A call that finds the buffer too small writes the needed size to `size`, and the next round
    // grows to it. After three rounds the last status stands.
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return found;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
      // An address already listed is skipped, so the first place it was seen sets the order.
      if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
    }
  }
  return found;
}

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 64] = {};
  // Counted in characters, not bytes. A name too long for the buffer makes the call fail and gives
  // "localhost".
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "localhost";
  return win::narrow(name);
}

} // namespace cv::platform
