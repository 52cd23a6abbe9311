// Slows down guessing: after repeated wrong passwords for one user name, further attempts for
// that name are refused without checking them until a wait has passed.
#pragma once

#include "base/clock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cv::auth {

class LoginThrottle {
public:
  static constexpr int kFailuresBeforeWait = 5;
  static constexpr std::chrono::seconds kWait{30};

  // Seconds (rounded up) before `username` may try again; 0 when it may try now.
  int64_t secondsToWait(const std::string& username);
  // A wrong password for `username`: each failure from the fifth on starts the wait anew.
  void failed(const std::string& username);
  // A right password ends the count of `username`.
  void succeeded(const std::string& username);

private:
  struct Failures {
    int count = 0;
    clock::Monotonic waitUntil{};
  };
  // Names guessed at random must not grow the table without end.
  static constexpr size_t kMaxNames = 10000;

  std::mutex mu_;
  std::unordered_map<std::string, Failures> failures_;
};

} // namespace cv::auth
