/*
 * Both functions rest on stat, which follows links: a link is judged by its target, and a dangling
 * one gives nullopt or false.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace cv::platform {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace cv::platform
