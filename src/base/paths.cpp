/*
 * Builds the paths of the data folder as plain joined texts, then makes the folders on disk; the
 * database file itself gets only a path.
 */
#include "base/paths.h"

#include "platform/files.h"
#include "platform/os.h"

namespace cv::config {

Result<Paths> Locate() {
  const std::string base = CV_TRY(platform::userConfigFolder());
  Paths p;
  p.DataDir = platform::joinPath(base, "Corvanta");
  p.DBPath = platform::joinPath(p.DataDir, "corvanta.db");
  p.ImagesDir = platform::joinPath(p.DataDir, "images");
  p.LogsDir = platform::joinPath(p.DataDir, "logs");
  p.BackupDir = platform::joinPath(p.DataDir, "backups");
  return p;
}

Result<void> createFolders(const Paths& p) {
  // DataDir leads because the other three lie inside it; after a failure the folders already made
  // stay.
  for (const auto* dir : {&p.DataDir, &p.ImagesDir, &p.LogsDir, &p.BackupDir})
    CV_TRY(platform::makeDirectories(*dir));
  return {};
}

Result<Paths> Load() {
  Paths p = CV_TRY(Locate());
  CV_TRY(createFolders(p));
  return p;
}

} // namespace cv::config
