// Showing a folder in the desktop's file manager, and an address in the default browser. No
// GTK here, so the API areas can link it.
#pragma once

#include <functional>
#include <string>

namespace cv::platform {

// Starts the file manager (xdg-open; Explorer on Windows) on `folder`, which should be an
// absolute path so that it can never read as an option. Runs it from an argument list without
// a shell, does not wait for it and does not report whether it worked.
void openFolder(const std::string& folder);

// Test seam: replaces the file manager with `opener` (nullptr restores it).
void setFolderOpener(std::function<void(const std::string&)> opener);

// Opens an http:// address in the user's default browser, in the same way.
void openInBrowser(const std::string& address);

namespace detail {
// The system half: hands `target` (a folder or an address) to the desktop's default handler.
void openWithDefaultHandler(const std::string& target);
} // namespace detail

} // namespace cv::platform
