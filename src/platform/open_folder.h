// Showing a folder in the desktop's file manager. No GTK here, so the API areas can link it.
#pragma once

#include <functional>
#include <string>

namespace cv::platform {

// Starts the file manager (xdg-open) on `folder`, which should be an absolute path so that it
// can never read as an option. Runs it from an argument list without a shell, does not wait
// for it and does not report whether it worked.
void openFolder(const std::string& folder);

// Test seam: replaces the file manager with `opener` (nullptr restores it).
void setFolderOpener(std::function<void(const std::string&)> opener);

} // namespace cv::platform
