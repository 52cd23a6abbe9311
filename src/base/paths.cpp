#include "base/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace cv::config {
namespace {

Result<std::string> userConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    if (xdg[0] != '/') return failure("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return failure("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

// Creates `dir` and its missing parents with mode 0755.
Result<void> makeDirs(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  const fs::path parent = fs::path(dir).parent_path();
  if (!parent.empty() && parent != fs::path(dir)) CV_TRY(makeDirs(parent.string()));
  if (::mkdir(dir.c_str(), 0755) != 0 && !(errno == EEXIST && fs::is_directory(dir, ec)))
    return failure("mkdir " + dir + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno));
  return {};
}

} // namespace

Result<Paths> Load() {
  const std::string base = CV_TRY(userConfigDir());
  Paths p;
  p.DataDir = base + "/Corvanta";
  p.DBPath = p.DataDir + "/corvanta.db";
  p.ImagesDir = p.DataDir + "/images";
  p.LogsDir = p.DataDir + "/logs";
  p.BackupDir = p.DataDir + "/backups";
  for (const auto* dir : {&p.DataDir, &p.ImagesDir, &p.LogsDir, &p.BackupDir})
    CV_TRY(makeDirs(*dir));
  return p;
}

} // namespace cv::config
