// The Windows half of showing a folder or an address: the shell's default verb.
#include "platform/open_folder.h"
#include "platform/windows_text.h"

#include <shellapi.h>

namespace cv::platform::detail {

void openWithDefaultHandler(const std::string& target) {
  ShellExecuteW(nullptr, L"open", win::widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace cv::platform::detail
