// The Windows half of the process's surroundings.
#include "platform/os.h"
#include "platform/windows_text.h"

#include <cstdlib>
#include <knownfolders.h>
#include <shlobj.h>

namespace cv::platform {
namespace {

HANDLE stopEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD type) {
  SetEvent(stopEvent());
  // For a close, log-off or shut-down Windows ends the process once this handler returns, so
  // it waits here while the main thread shuts down; the process ends when main returns.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

} // namespace

std::optional<std::string> environmentVariable(const std::string& name) {
  const wchar_t* value = _wgetenv(win::widen(name).c_str());
  if (!value) return std::nullopt;
  return win::narrow(value);
}

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  _wputenv_s(win::widen(name).c_str(), value ? win::widen(*value).c_str() : L"");
}

Result<std::string> userConfigFolder() {
  if (const auto xdg = environmentVariable("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return *xdg;
  wchar_t* folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    CoTaskMemFree(folder);
    return failure("the application-data folder is unknown: " +
                   win::errorText(static_cast<DWORD>(hr)));
  }
  std::string path = win::narrow(folder);
  CoTaskMemFree(folder);
  return path;
}

std::tm localTime(std::time_t t) {
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

void prepareForStopRequest() {
  stopEvent();
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForStopRequest() {
  WaitForSingleObject(stopEvent(), INFINITE);
}

} // namespace cv::platform
