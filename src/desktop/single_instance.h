// One window per user: the first instance holds a lock file and listens on a Unix socket next
// to it; a later start finds the lock taken, sends its working directory and command line over
// the socket and ends. Both live under $XDG_RUNTIME_DIR (else /tmp), named after the unique id
// and the user id, so it works with or without a D-Bus session.
#pragma once

#include "base/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cv::desktop {

inline constexpr const char* kInstanceId = "corvanta-tamsel-software-single-instance";

// What a second start hands to the running instance.
struct InstanceNotice {
  std::string workingDir;
  std::vector<std::string> args;
};

class InstanceLock {
public:
  using NoticeHandler = std::function<void(const InstanceNotice&)>;

  // Takes the lock in `dir` ("" picks $XDG_RUNTIME_DIR, else /tmp). The result is the held
  // lock, or nullptr when another instance holds it. `onNotice` runs on a thread of the lock
  // for each notice received; the program passes none, so the running instance ignores them.
  static Result<std::unique_ptr<InstanceLock>> acquire(std::string dir = "",
                                                       NoticeHandler onNotice = {});

  // Hands `notice` to the instance holding the lock in `dir`; waits up to about two seconds
  // for it to listen.
  static Result<void> notify(const InstanceNotice& notice, std::string dir = "");

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  struct State;

private:
  explicit InstanceLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The lock file and socket paths for `dir` ("" as in acquire).
std::string instanceLockPath(const std::string& dir = "");
std::string instanceSocketPath(const std::string& dir = "");

} // namespace cv::desktop
