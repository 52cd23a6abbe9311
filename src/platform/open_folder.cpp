/*
 * Sends folders to a replaceable process-wide opener, or to the desktop's default handler while
 * none is set; browser addresses go straight to that handler.
 */
#include "platform/open_folder.h"

namespace cv::platform {
namespace {

std::function<void(const std::string&)>& openerSlot() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

} // namespace

void openFolder(const std::string& folder) {
  // An empty std::function tests false, which selects the fallback.
  if (const auto& opener = openerSlot()) return opener(folder);
  detail::openWithDefaultHandler(folder);
}

void setFolderOpener(std::function<void(const std::string&)> opener) {
  openerSlot() = std::move(opener);
}

void openInBrowser(const std::string& address) {
  detail::openWithDefaultHandler(address);
}

} // namespace cv::platform
