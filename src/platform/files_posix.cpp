// The POSIX half of the file layer.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::platform {
namespace {

// Reads errno, so it must run before another system call can change it. The text after the last ":
// " is what reasonOf returns.
Error systemError(const std::string& call, const std::string& path) {
  return Error{1, call + " " + path + ": " + std::strerror(errno)};
}

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
           : S_ISDIR(st.st_mode) ? FileKind::Directory
                                 : FileKind::Other;
  s.size = static_cast<int64_t>(st.st_size);
  s.modified = st.st_mtime;
  return s;
}

} // namespace

std::string fileErrorText(FileError error) {
  switch (error) {
  case FileError::NotFound:
    return std::strerror(ENOENT);
  case FileError::NotADirectory:
    return std::strerror(ENOTDIR);
  case FileError::IsADirectory:
    return std::strerror(EISDIR);
  }
  return {};
}

Result<FileStatus> fileStatus(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return statusOf(st);
  // ENOTDIR means that a parent in the path is a plain file, as in "/a/file.txt/x", so nothing can
  // exist there either.
  if (errno == ENOENT || errno == ENOTDIR) return FileStatus{};
  return tl::unexpected(systemError("stat", path));
}

Result<std::string> absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return lexicallyNormal(path);
  // With a null buffer getcwd allocates one of the needed size, which has to be released with
  // free().
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return tl::unexpected(systemError("getcwd", path));
  std::string base = cwd;
  std::free(cwd);
  return lexicallyNormal(joinPath(base, path));
}

bool openFilesCanMove() {
  // A rename or unlink changes only the folder entry; an open descriptor keeps referring to the
  // same file.
  return true;
}

bool isNetworkPath(const std::string&) {
  return false;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st;
  // Any failure of stat gives nullopt, a folder that may not be searched as well as a missing
  // file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<void> makeDirectories(const std::string& dir) {
  if (isDirectory(dir)) return {};
  const std::string parent = parentPath(dir);
  // Parents are made first, by recursion: for "/a/b/c" with only "/a" present, "/a/b" is created
  // and then "/a/b/c". The two tests end the climb at the top of a relative path and at the root.
  if (!parent.empty() && parent != dir) CV_TRY(makeDirectories(parent));
  if (::mkdir(dir.c_str(), 0755) == 0) return {};
  // Another process may have created the folder since the first check, which is as good as having
  // made it here.
  if (errno == EEXIST && isDirectory(dir)) return {};
  // Something other than a folder holds the name, so the failure is reported as "not a directory"
  // instead of "file exists".
  if (errno == EEXIST) errno = ENOTDIR;
  return tl::unexpected(systemError("mkdir", dir));
}

std::vector<std::string> fileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    // isDirectory follows links, so a link to a folder is left out, while a link whose target is
    // missing is listed.
    if (name != "." && name != ".." && !isDirectory(joinPath(dir, name))) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

Result<void> makeNamedPipe(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) == 0) return {};
  return tl::unexpected(systemError("mkfifo", path));
}

Result<void> removeFile(const std::string& path) {
  // unlink removes a link itself, not the file it points to.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return tl::unexpected(systemError("remove", path));
}

// FTW_DEPTH visits the contents before their folder, since a folder must be empty to be removed.
// FTW_PHYS does not follow links, so a link is deleted and the files behind it stay. The callback
// returns 0 even when a removal fails, which keeps the walk going.
void removeTree(const std::string& path) {
  ::nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        ::remove(p);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

Result<void> replaceFile(const std::string& from, const std::string& to) {
  // rename swaps the name in one step, so a reader opening `to` finds either the old file or the
  // new one. It fails when the two paths are on different file systems.
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return tl::unexpected(systemError("rename", from));
}

Result<bool> moveToFreeName(const std::string& from, const std::string& to) {
  // link() fails when the name is taken, in one step; file systems without hard links (FAT on a
  // USB stick) fall back to a rename after a look, the only form they offer.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // Only the errors that can mean "no hard links here" go on to the fallback; others, such as two
  // different file systems, are reported.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
    return tl::unexpected(systemError("link", to));
  struct stat st;
  // lstat looks at the name itself, so a link with a missing target still counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  return tl::unexpected(systemError("rename", from));
}

// Shortens the path from the end until realpath accepts what is left, collecting the removed names
// in `tail`. If "/link" points to "/data" and "new" does not exist, "/link/new/x.db" is cut to
// "/link", the tail grows to "new/x.db", and the result is "/data/new/x.db".
Result<std::string> resolvedPath(const std::string& path) {
  const std::string absolute = CV_TRY(absolutePath(path));
  std::string existing = absolute, tail;
  for (;;) {
    if (char* real = ::realpath(existing.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return tail.empty() ? resolved : joinPath(resolved, tail);
    }
    // Only a missing part is a reason to try the parent; a loop of links or a denied folder is a
    // real failure.
    if (errno != ENOENT && errno != ENOTDIR) return tl::unexpected(systemError("realpath", path));
    const std::string parent = parentPath(existing);
    if (parent.empty() || parent == existing) return absolute;
    tail = tail.empty() ? fileName(existing) : joinPath(fileName(existing), tail);
    existing = parent;
  }
}

void syncDirectory(const std::string& dir) {
  // An empty `dir` stands for the working folder, which matches what parentPath gives for a bare
  // file name.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<File> File::open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
  case Mode::Read:
    flags |= O_RDONLY;
    break;
  case Mode::Write:
    flags |= O_WRONLY | O_CREAT | O_TRUNC;
    break;
  case Mode::Update:
    flags |= O_WRONLY;
    break;
  case Mode::Append:
    // Without O_NONBLOCK opening a pipe would wait for a reader.
    flags |= O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
    break;
  case Mode::WriteOwnerOnly:
    // O_EXCL makes the open fail if the name exists, even as a link, so a secret never lands in a
    // file that others can already read.
    flags |= O_WRONLY | O_CREAT | O_EXCL;
    break;
  }
  // The permission bits matter only for modes with O_CREAT; Update and Append therefore fail on a
  // missing file.
  const int fd = ::open(path.c_str(), flags, mode == Mode::WriteOwnerOnly ? 0600 : 0644);
  if (fd < 0) return tl::unexpected(systemError("open", path));
  // From here `file` owns the descriptor, so the early return below closes it.
  File file(fd);
  // The check is made on the open descriptor, so the path cannot be exchanged between check and
  // use. Once the file is known to be plain, F_SETFL replaces the status flags, which drops
  // O_NONBLOCK and has to name O_APPEND again to keep it.
  if (mode == Mode::Append) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // fstat may have succeeded, leaving errno without a meaning for this failure.
      errno = EINVAL;
      return tl::unexpected(systemError("open", path));
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  }
  return file;
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file and lose its handle.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

File::~File() {
  close();
}

void File::close() {
  // The handle is cleared as it is closed, so a second call does nothing and cannot close a
  // descriptor number that has since been reused. Errors are dropped here; syncAndClose reports
  // them.
  if (handle_ != kNone) ::close(static_cast<int>(std::exchange(handle_, kNone)));
}

Result<size_t> File::read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    // A signal can interrupt the call before any data arrives; the read is then simply repeated.
    if (errno != EINTR) return failure(std::string("read: ") + std::strerror(errno));
  }
}

Result<void> File::writeAll(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(static_cast<int>(handle_), data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(std::string("write: ") + std::strerror(errno));
    // write may accept only part of the data: if 4 of 10 bytes are taken, the next round sends the
    // remaining 6 from offset 4.
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<FileStatus> File::status() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0)
    return failure(std::string("stat: ") + std::strerror(errno));
  return statusOf(st);
}

Result<void> File::syncAndClose() {
  // The object gives up the descriptor first, so the destructor will not close it again, whether
  // this succeeds or fails.
  const int fd = static_cast<int>(std::exchange(handle_, kNone));
  if (::fsync(fd) != 0) {
    // close may overwrite errno, so the cause of the fsync failure is saved before it.
    const int err = errno;
    ::close(fd);
    return failure(std::string("fsync: ") + std::strerror(err));
  }
  if (::close(fd) != 0) return failure(std::string("close: ") + std::strerror(errno));
  return {};
}

Result<std::string> createTempFile(const std::string& dir, const std::string& prefix) {
  std::string path = joinPath(dir, prefix + "XXXXXX");
  // The six X characters are replaced in place, so `path` holds the real name afterwards.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(systemError("create", joinPath(dir, prefix)));
  // mkostemp makes the file its owner's only; what it becomes (a workbook, a backup) is an
  // ordinary file.
  ::fchmod(fd, 0644);
  ::close(fd);
  return path;
}

Result<std::string> temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty is treated as unset.
  return std::string(tmp && *tmp ? tmp : "/tmp");
}

Result<std::string> createTempDirectory(const std::string& prefix) {
  std::string path = joinPath(CV_TRY(temporaryFolder()), prefix + "XXXXXX");
  // mkdtemp creates the folder with access for its owner only, and that is left as it is.
  if (!::mkdtemp(path.data())) return tl::unexpected(systemError("mkdtemp", path));
  return path;
}

} // namespace cv::platform
