// What a path names on disk: which file it is (device and inode) and whether it is a plain file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cv::platform {

// Two paths name the same file exactly when their identities are equal, whatever the names.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed), or nullopt when nothing is there.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// True when `path` names a regular file (links followed); false for folders, named pipes,
// devices and sockets, which would block or never end when read as a file.
bool isRegularFile(const std::string& path);

} // namespace cv::platform
