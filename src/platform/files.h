// Files and folders named by UTF-8 text. Every path the program holds is UTF-8; this layer
// hands it to the system in the system's own form (UTF-16 on Windows), so that Chinese folder
// names work everywhere. Failures carry the system's own text for the call that failed.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace cv::platform {

// The separator this system's paths are written with.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Failures of this layer read "<call> <path>: <the system's text>"; this is the system's text
// alone, for messages that name the file themselves.
std::string reasonOf(const Error& e);

// The system's text for a kind of file failure, as the failures of this layer carry it, so that
// tests can check such texts by their meaning on every system.
enum class FileError { NotFound, NotADirectory, IsADirectory };
std::string fileErrorText(FileError error);

enum class FileKind { Missing, Regular, Directory, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing;
  int64_t size = 0;
  std::time_t modified = 0;
};

// What is at `path` (following links); a missing path is a success with kind Missing.
Result<FileStatus> fileStatus(const std::string& path);
bool isDirectory(const std::string& path);
bool pathExists(const std::string& path);

// Path text. `joinPath` puts a separator between `dir` and `name` (none when `dir` is empty;
// on Windows a "/" when `dir` is written with those and no "\\"); `parentPath` and `fileName` split
// at the last separator; `absolutePath` makes a path absolute against the working folder and
// removes "." and ".." lexically.
std::string joinPath(const std::string& dir, const std::string& name);
std::string parentPath(const std::string& path);
std::string fileName(const std::string& path);
Result<std::string> absolutePath(const std::string& path);
std::string lexicallyNormal(const std::string& absolute);
// The path as an SQLite "file:" URI names it: forward slashes, and a leading slash before a
// drive letter. Percent-encoding is the caller's.
std::string uriPath(const std::string& absolute);

// Which file a path names on disk: the device (volume) and the file's number on it. Two paths
// name the same file exactly when their identities are equal, whatever the names.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed), or nullopt when nothing is there.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Whether a file the database library holds open can leave its path (be moved, renamed or
// deleted) while it is open. POSIX systems allow it; Windows refuses it, since the library
// opens its files without sharing delete access.
bool openFilesCanMove();

// True when `path` lies on another computer's shared folder, where the database library's file
// locks do not hold. Windows: a UNC path (\\server\share\..., also in its \\?\UNC\ form)
// or a drive letter mapped to a share. POSIX systems answer false: their paths are the
// system's own mounts, which the program does not second-guess.
bool isNetworkPath(const std::string& path);

// True when both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// Creates `dir` and its missing parents (mode 0755 where modes exist). A path that exists as
// something other than a folder fails.
Result<void> makeDirectories(const std::string& dir);
// Removes a file; a missing file is a success.
Result<void> removeFile(const std::string& path);
// Creates a named pipe at `path`, for tests of what reading one must not do; fails on systems
// whose pipes do not live among files (Windows).
Result<void> makeNamedPipe(const std::string& path);
// The names of the files (not the folders) in `dir`, in no particular order; none when `dir`
// cannot be read.
std::vector<std::string> fileNamesIn(const std::string& dir);
// Removes a folder and everything in it, as far as it can; for tests' temporary folders.
void removeTree(const std::string& path);

// Moves `from` over `to` in one step, replacing a file that is there. On Windows a reader may
// hold `to` open for a moment (a virus scanner, the search indexer), so the move is retried
// for a short while before it fails.
Result<void> replaceFile(const std::string& from, const std::string& to);
// Moves the complete file `from` to the name `to` unless something (a file, a folder, a link)
// is there already: answers false then and leaves both as they were. Nothing is ever replaced.
Result<bool> moveToFreeName(const std::string& from, const std::string& to);
// The absolute path with every link and "." or ".." resolved in the part that exists; the part
// that does not exist yet follows as written. For telling where a write would really land.
Result<std::string> resolvedPath(const std::string& path);
// True when the resolved path `path` is `folder` or lies anywhere beneath it (letter case
// ignored where the system ignores it).
bool isWithinFolder(const std::string& path, const std::string& folder);
// Flushes a folder's entries, so that a rename in it survives a power cut. Best effort: some
// file systems (and Windows) cannot sync a folder.
void syncDirectory(const std::string& dir);

// An open file, closed when the object goes.
class File {
public:
  // Write creates or truncates; Update writes to an existing file (to flush what another
  // writer put there); Append writes at the end of an existing plain file, refusing a link, a
  // pipe or a device at the path (never followed, never waited on). WriteOwnerOnly creates a
  // new file that only its owner may read or write (for secrets); an existing file fails.
  enum class Mode { Read, Write, Update, Append, WriteOwnerOnly };

  static Result<File> open(const std::string& path, Mode mode);
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to `size` bytes; 0 at the end of the file.
  Result<size_t> read(char* data, size_t size);
  Result<void> writeAll(const char* data, size_t size);
  Result<FileStatus> status() const;
  // Flushes the file's data to the disk, then closes it.
  Result<void> syncAndClose();
  bool isOpen() const { return handle_ != kNone; }

private:
  static constexpr intptr_t kNone = -1;
  explicit File(intptr_t handle) : handle_(handle) {}
  void close();
  intptr_t handle_ = kNone; // a descriptor, or a Windows HANDLE
};

// A new, empty file in `dir` named `prefix` followed by random characters, created so that
// no other file is taken over. Returns its path; the file is closed and stays until removed.
Result<std::string> createTempFile(const std::string& dir, const std::string& prefix);
// The system's folder for temporary files ($TMPDIR, else /tmp; on Windows %TEMP%).
Result<std::string> temporaryFolder();
// A new folder for temporary files under the system's temporary folder.
Result<std::string> createTempDirectory(const std::string& prefix);

// Reads a whole file (for small files: tests, the workbook reader).
Result<std::string> readFile(const std::string& path);

} // namespace cv::platform
