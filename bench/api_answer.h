// The data of a benchmark's API call, or the end of the benchmark when the call failed or was
// refused: a figure measured over failing calls would mean nothing.
#pragma once

#include "base/json.h"

#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <string>

inline cv::Json check(const httplib::Result& res) {
  if (!res || res->status != 200) {
    std::fprintf(stderr, "request failed: %s\n",
                 res ? std::to_string(res->status).c_str()
                     : httplib::to_string(res.error()).c_str());
    std::exit(1);
  }
  cv::Json env = cv::Json::parse(res->body);
  if (env["code"] != 0) {
    std::fprintf(stderr, "refused: %s\n", env.dump().c_str());
    std::exit(1);
  }
  return env["data"];
}
