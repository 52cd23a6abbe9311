#include "platform/open_folder.h"
#include "testing/api_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cv::platform {
namespace {

// The real file manager call, with a stand-in xdg-open first on PATH that writes down the
// arguments it was given.
TEST(SystemOpenFolder, StartsTheFileManagerWithTheFolderAsItsOnlyArgument) {
  testing::TempDir dir;
  const std::string script = dir.path() + "/xdg-open";
  std::ofstream(script)
      << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
         "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n";
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);

  // Text that a shell would split, expand or run.
  const std::string folder = "/tmp/a b/$(touch " + dir.path() + "/ran);--help *";
  openFolder(folder);
  setenv("PATH", oldPath.c_str(), 1);

  const std::string args = dir.path() + "/args";
  for (int i = 0; i < 100 && !std::filesystem::exists(args); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::stringstream written;
  written << std::ifstream(args).rdbuf();
  EXPECT_EQ(written.str(), "1\n" + folder + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ran"));
}

} // namespace
} // namespace cv::platform
