// The POSIX half of the process's surroundings.
#include "platform/os.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>

namespace cv::platform {
namespace {

// Blocking and waiting both build their set here, because sigwait can only reliably collect
// signals that were blocked beforehand.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

} // namespace

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // Copied because a later setenv or unsetenv may invalidate the pointer getenv returned.
  return std::string(value);
}

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

Result<std::string> userConfigFolder() {
  // An empty value counts as unset and falls through to HOME, while a relative one is an error.
  if (const auto xdg = environmentVariable("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    if ((*xdg)[0] != '/') return failure("path in $XDG_CONFIG_HOME is relative");
    return *xdg;
  }
  const auto home = environmentVariable("HOME");
  if (!home || home->empty()) return failure("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return *home + "/.config";
}

std::tm localTime(std::time_t t) {
  // localtime_r fills this local struct instead of the static buffer that localtime shares between
  // threads.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

void prepareForStopRequest() {
  // Once blocked, a signal stays pending until sigwait takes it; unblocked, its default action
  // would end the process.
  const sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopRequest() {
  const sigset_t set = stopSignals();
  int received = 0;
  ::sigwait(&set, &received);
}

} // namespace cv::platform
