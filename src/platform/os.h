// The process's surroundings: environment, the per-user data folder, local time and the stop
// request (Ctrl+C, SIGTERM, closing the console).
#pragma once

#include "base/result.h"

#include <ctime>
#include <optional>
#include <string>

namespace cv::platform {

// An environment variable as UTF-8 text; nullopt when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);
// Sets (or with nullopt removes) an environment variable; for tests and start-up only.
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// The folder per-user program data goes in: $XDG_CONFIG_HOME, else $HOME/.config; on Windows
// the roaming application-data folder, unless $XDG_CONFIG_HOME names another (as tests do).
Result<std::string> userConfigFolder();

// `t` broken down in the local time zone.
std::tm localTime(std::time_t t);

// The stop request in --serve. `prepareForStopRequest` must run before any other thread starts
// (on POSIX it blocks SIGINT and SIGTERM, and threads inherit that); `waitForStopRequest`
// returns once Ctrl+C, SIGTERM or (on Windows) a console close, log-off or shut-down came.
void prepareForStopRequest();
void waitForStopRequest();

} // namespace cv::platform
