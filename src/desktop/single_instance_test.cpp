/*
 * Checks the path names, the hand-over between two real processes, and the release of the lock.
 * Each test that takes a lock works in its own temporary directory, so it does not meet a running
 * program's lock. Inbox passes notices from the lock's thread to the test thread under a mutex.
 */
#include "desktop/single_instance.h"

#include "testing/api_fixture.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace cv::desktop {
namespace {

// Collects the notices the running instance receives.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<InstanceNotice> notices;

  InstanceLock::NoticeHandler handler() {
    // The handler captures this, so an Inbox has to be declared before the lock that uses it and
    // so outlive it.
    return [this](const InstanceNotice& n) {
      std::lock_guard lock(mu);
      notices.push_back(n);
      cv.notify_all();
    };
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return notices.size() >= count; });
  }
};

TEST(DesktopSingleInstance, PathsAreKeyedByTheIdAndTheUser) {
  const std::string base =
      "/run/x/corvanta-tamsel-software-single-instance-" + std::to_string(getuid());
  EXPECT_EQ(instanceLockPath("/run/x"), base + ".lock");
  EXPECT_EQ(instanceSocketPath("/run/x"), base + ".sock");
}

TEST(DesktopSingleInstance, ASecondStartHandsOverItsCommandLine) {
  testing::TempDir dir;
  Inbox inbox;
  auto first = InstanceLock::acquire(dir.path(), inbox.handler());
  ASSERT_TRUE(first) << first.error().msg;
  ASSERT_NE(*first, nullptr);

  // A child process plays the second start: it finds the lock taken and sends its notice.
  pid_t child = fork();
  if (child == 0) {
    auto second = InstanceLock::acquire(dir.path());
    // Exit code 2 means the lock was not refused, 3 that sending failed. _exit skips the
    // destructors and exit handlers the child copied from the test process.
    if (!second || *second) _exit(2);
    auto sent =
        InstanceLock::notify({"/home/u/文档", {"corvanta", "--flag", "", "两 字"}}, dir.path());
    _exit(sent ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The child may exit before the acceptor thread has decoded its notice, so its exit status alone
  // does not prove delivery.
  ASSERT_TRUE(inbox.waitFor(1));
  std::lock_guard lock(inbox.mu);
  EXPECT_EQ(inbox.notices[0].workingDir, "/home/u/文档");
  EXPECT_EQ(inbox.notices[0].args, (std::vector<std::string>{"corvanta", "--flag", "", "两 字"}));
}

TEST(DesktopSingleInstance, TheLockIsFreeAgainAfterTheFirstInstanceEnds) {
  testing::TempDir dir;
  {
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first && *first);
  }
  auto again = InstanceLock::acquire(dir.path());
  ASSERT_TRUE(again && *again);
  // Nobody listens once the holder is gone, so a notice cannot be delivered.
  again->reset();
  // This takes about two seconds, as notify uses up all its attempts.
  EXPECT_FALSE(InstanceLock::notify({"/", {"corvanta"}}, dir.path()));
}

} // namespace
} // namespace cv::desktop
