// What the machine is called and where it can be reached on the network, for the listener that
// serves the other PCs of the shop.
#pragma once

#include <string>
#include <vector>

namespace cv::platform {

// The IPv4 addresses of the interfaces that are up, loopback excluded, in the system's order
// and each once ("192.168.1.20").
std::vector<std::string> localIPv4Addresses();
// The machine's host name; "localhost" when the system gives none.
std::string hostName();

} // namespace cv::platform
