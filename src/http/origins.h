// The origins whose pages may call the API: the addresses the page is served from and the
// window's page scheme. A request that names any other origin comes from some other web page
// the user has open, and is refused before it is read. A listener on another address (a
// station's LAN address) has its own.
#pragma once

#include "http/cors.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class OwnOrigins {
public:
  OwnOrigins() = default;
  // The origins of a page served with `scheme` ("http://", "https://") at each of `hosts`
  // ("name:port"), and the window's page scheme.
  OwnOrigins(const std::vector<std::string>& hosts, std::string_view scheme)
      : origins_{kPageOrigin} {
    for (const std::string& host : hosts)
      add(std::string(scheme) + host);
  }
  void add(std::string origin) { origins_.push_back(std::move(origin)); }
  bool contains(std::string_view origin) const {
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
  }

private:
  std::vector<std::string> origins_;
};

} // namespace cv
