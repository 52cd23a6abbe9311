// The data folder of the program and the files in it.
#pragma once

#include "base/result.h"

#include <string>

namespace cv::config {

struct Paths {
  std::string DataDir;   // <per-user configuration folder>/Corvanta
  std::string DBPath;    // DataDir/corvanta.db
  std::string ImagesDir; // DataDir/images
  std::string LogsDir;   // DataDir/logs
  std::string BackupDir; // DataDir/backups
};

// Computes the paths under the per-user configuration folder ($XDG_CONFIG_HOME, else
// $HOME/.config; on Windows the roaming application-data folder); nothing is created.
Result<Paths> Locate();
// Creates the four folders, in this order, with mode 0755; stops at the first failure.
Result<void> createFolders(const Paths& paths);
// Both: the paths, with their folders made.
Result<Paths> Load();

} // namespace cv::config
