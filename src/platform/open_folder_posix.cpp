// The POSIX half of showing a folder or an address: xdg-open, from an argument list.
#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace cv::platform::detail {

void openWithDefaultHandler(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file manager must not inherit the database file or the API's sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // Reaped on a thread of its own, so that no zombie is left and nobody waits for it.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

} // namespace cv::platform::detail
