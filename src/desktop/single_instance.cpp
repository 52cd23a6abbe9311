/*
 * Decides which process is the running instance by a flock on a per-user file, and carries later
 * starts' command lines to it over a Unix socket. acquire takes the lock first and only then
 * replaces the socket, binds it and starts the acceptor thread; notify connects to that socket and
 * writes one encoded notice. State owns both descriptors, the socket file and the thread, and its
 * destructor undoes them in an order that matters.
 */
#include "desktop/single_instance.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace cv::desktop {
namespace {

// Checked before each read of up to 4096 bytes, so a notice can end slightly above it: at most
// 65535 + 4096 bytes.
constexpr std::size_t kMaxNoticeBytes = 64 * 1024;

std::string baseDir(const std::string& dir) {
  if (!dir.empty()) return dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // An unset or empty variable, or one that does not name a directory, falls through to /tmp.
  if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  return "/tmp";
}

std::string basePath(const std::string& dir) {
  // The user id keeps users apart when they share /tmp.
  return baseDir(dir) + "/" + kInstanceId + "-" + std::to_string(getuid());
}

std::string errnoText(const char* what) {
  return std::string(what) + "：" + std::strerror(errno);
}

// The notice on the wire: the working directory and each argument, each ended by a NUL.
std::string encode(const InstanceNotice& n) {
  std::string out = n.workingDir;
  out.push_back('\0');
  for (const auto& a : n.args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

InstanceNotice decode(const std::string& bytes) {
  InstanceNotice n;
  std::size_t start = 0;
  bool first = true;
  // Each step cuts one part at its NUL: "/h\0a\0\0" gives the working directory "/h" and the
  // arguments "a" and "", so empty arguments survive. Bytes after the last NUL still form a part,
  // and empty input gives an empty notice.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string part = bytes.substr(start, end - start);
    if (first)
      n.workingDir = std::move(part);
    else
      n.args.push_back(std::move(part));
    first = false;
    start = end + 1;
  }
  return n;
}

Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The test is >= because the copy below also needs room for the closing NUL.
  if (path.size() >= sizeof addr.sun_path) return failure("单实例套接字路径过长：" + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

} // namespace

std::string instanceLockPath(const std::string& dir) {
  return basePath(dir) + ".lock";
}
std::string instanceSocketPath(const std::string& dir) {
  return basePath(dir) + ".sock";
}

struct InstanceLock::State {
  int lockFd = -1;
  int listenFd = -1;
  std::string socketPath;
  NoticeHandler onNotice;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  void acceptLoop() {
    while (!stopping) {
      int conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        if (errno == EINTR) continue;
        return; // the listening socket was shut down
      }
      // A peer that never finishes must not hold up the next one.
      timeval timeout{2, 0};
      setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::string bytes;
      char buf[4096];
      while (bytes.size() < kMaxNoticeBytes) {
        ssize_t got = read(conn, buf, sizeof buf);
        if (got <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(got));
      }
      close(conn);
      // This runs on the acceptor thread, so later peers wait in the listen queue until the
      // handler returns.
      if (onNotice && !stopping) onNotice(decode(bytes));
    }
  }

  ~State() {
    stopping = true;
    // Shutting the socket down wakes a blocked accept4 so the join can end. Closing waits until
    // after the join, or the thread could use a descriptor number that has been reused. The lock
    // goes last: released earlier, a new instance could bind its socket and then lose the file to
    // the unlink here.
    if (listenFd >= 0) shutdown(listenFd, SHUT_RDWR);
    if (acceptor.joinable()) acceptor.join();
    if (listenFd >= 0) {
      close(listenFd);
      unlink(socketPath.c_str());
    }
    if (lockFd >= 0) close(lockFd); // releases the lock
  }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::~InstanceLock() = default;

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(std::string dir,
                                                            NoticeHandler onNotice) {
  auto state = std::make_unique<State>();
  const std::string lockPath = instanceLockPath(dir);
  // O_CLOEXEC matters because a flock lasts while any copy of the descriptor is open, so a program
  // started from here could otherwise keep it. The file stays on disk afterwards; only the flock
  // counts.
  state->lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (state->lockFd < 0) return failure(errnoText(("无法打开单实例锁 " + lockPath).c_str()));
  if (flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
    // A taken lock is a normal outcome, not a failure. listenFd is still -1 here, so destroying
    // the state leaves the holder's socket file alone.
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    return failure(errnoText("无法获得单实例锁"));
  }

  // Holding the lock, any socket file left behind belongs to a dead instance.
  state->socketPath = instanceSocketPath(dir);
  auto addr = CV_TRY(socketAddress(state->socketPath));
  unlink(state->socketPath.c_str());
  state->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listenFd < 0) return failure(errnoText("无法创建单实例套接字"));
  if (bind(state->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(state->socketPath.c_str(), 0600) != 0 || listen(state->listenFd, 8) != 0)
    return failure(errnoText("无法监听单实例套接字"));
  // Set before the thread starts, since acceptLoop reads it without a mutex.
  state->onNotice = std::move(onNotice);
  // The pointer stays valid when the unique_ptr moves into the InstanceLock, as the State itself
  // does not move.
  State* raw = state.get();
  state->acceptor = std::thread([raw] { raw->acceptLoop(); });
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(state)));
}

Result<void> InstanceLock::notify(const InstanceNotice& notice, std::string dir) {
  auto addr = CV_TRY(socketAddress(instanceSocketPath(dir)));
  const std::string bytes = encode(notice);
  // The running instance may have taken the lock a moment ago and not yet be listening.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Each of the 40 tries, 50 ms apart, uses a fresh socket, because POSIX leaves a socket's
    // state unspecified after a failed connect.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(errnoText("无法创建单实例套接字"));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(fd);
      if (sent == bytes.size()) return {};
      return failure("单实例通知未能发送完整");
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return failure(errnoText("无法连接正在运行的实例"));
}

} // namespace cv::desktop
