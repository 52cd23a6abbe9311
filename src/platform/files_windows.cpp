// The Windows half of the file layer: every call takes UTF-16 paths made from the UTF-8 text.
#include "platform/files.h"
#include "platform/windows_text.h"

#include <sddl.h>

#include <chrono>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace cv::platform {
namespace win {

// The first call only measures and the second fills: "测试.db" is 9 bytes and becomes 5 UTF-16
// units. The length is passed along, so no terminator is counted and a NUL inside the text
// survives. Empty text returns early because the system call fails on a length of 0.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The way back from widen, measured and filled in the same two steps: the 5 units of "测试.db" give
// 9 bytes again.
std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The system allocates the message, so it has to go back through LocalFree. IGNORE_INSERTS leaves
// placeholders such as %1 in the text, since no arguments are passed to fill them. A code without
// a message gives "error" and its number.
std::string errorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  LocalFree(text);
  // System messages end in a full stop and a line break, which would look wrong inside a longer
  // message.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' '))
    message.pop_back();
  return narrow(message);
}

} // namespace win

namespace {

// Builds the "call path: reason" text that the tests check. The default code is read at the moment
// of the call, so a caller that does other system work after the failure must save the code first
// and pass it in.
Error systemError(const std::string& call, const std::string& path, DWORD code = GetLastError()) {
  return Error{1, call + " " + path + ": " + win::errorText(code)};
}

// The two halves join to one 64-bit count. For example 116444736010000000 ticks are 11644473601
// seconds, which gives 1, one second into 1970.
int64_t unixTime(const FILETIME& ft) {
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return ticks / 10000000 - 11644473600LL; // 100 ns ticks since 1601 to seconds since 1970
}

// Codes that count as "nothing is there". A name Windows cannot hold and a server that cannot be
// found are included, so fileStatus reports such paths as missing and removeFile succeeds on them.
bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH;
}

// Asking for no access rights is enough to read metadata and works while others have the file
// open. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all. Links are followed, so
// the handle stands for the target. The caller closes it.
HANDLE openForInfo(const std::string& path) {
  return CreateFileW(win::widen(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE handleOf(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

} // namespace

// Words a portable reason like the matching system error, so it reads the same as the reasons
// systemError gives.
std::string fileErrorText(FileError error) {
  switch (error) {
  case FileError::NotFound:
    return win::errorText(ERROR_FILE_NOT_FOUND);
  case FileError::NotADirectory:
    return win::errorText(ERROR_DIRECTORY);
  // Windows refuses to open or replace a folder as if it were a file with "access denied".
  case FileError::IsADirectory:
    return win::errorText(ERROR_ACCESS_DENIED);
  }
  return {};
}

// Asks by name, without opening the file. A missing path is a success with a default FileStatus,
// so callers must look at `kind`; the error is kept for other failures, such as denied access.
Result<FileStatus> fileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (isMissing(code)) return FileStatus{};
    return tl::unexpected(systemError("stat", path, code));
  }
  FileStatus s;
  s.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
           : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? FileKind::Other
                                                              : FileKind::Regular;
  // Sizes from 4 GiB up need the high half: high 1 and low 0 mean 4294967296 bytes.
  s.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  s.modified = static_cast<std::time_t>(unixTime(data.ftLastWriteTime));
  return s;
}

// An empty path means the current folder. Nothing has to exist at the path, since only its text is
// worked on.
Result<std::string> absolutePath(const std::string& path) {
  const std::wstring wide = win::widen(path.empty() ? "." : path);
  // Without a buffer the call returns the length with the terminator, with one it returns the
  // length without: for C:\b first 5, then 4. The resize below drops that extra unit.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return tl::unexpected(systemError("absolute", path));
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(written);
  return lexicallyNormal(win::narrow(full));
}

bool openFilesCanMove() {
  return false;
}

// The path is made absolute first, so a relative name is judged by the current folder. Then the
// prefix decides for shares, and the drive type for drive letters, which also catches a share
// mapped to a letter.
bool isNetworkPath(const std::string& path) {
  const auto absolute = absolutePath(path);
  std::wstring p = win::widen(absolute ? *absolute : path);
  const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const auto startsWith = [&p](std::wstring_view prefix) {
    return p.size() >= prefix.size() &&
           CompareStringOrdinal(p.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
  };
  if (startsWith(LR"(\\?\UNC\)") || startsWith(LR"(\\.\UNC\)")) return true;
  // The long and device forms of a drive path (\\?\C:\...) name the drive after the prefix.
  if (startsWith(LR"(\\?\)") || startsWith(LR"(\\.\)"))
    p.erase(0, 4);
  else if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1]))
    return true;
  // By now \\?\C:\Users has become C:\Users. Whatever has no drive letter here is taken as local.
  if (p.size() < 2 || p[1] != L':') return false;
  // GetDriveType wants the root with its trailing backslash, not the whole path.
  const wchar_t root[] = {p[0], L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

// Volume serial and file index together tell one file from another whatever path led to it, so two
// spellings of one file give equal identities. A path that cannot be opened has none.
std::optional<FileIdentity> fileIdentity(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE h = openForInfo(path);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const bool known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Works from the top down by recursion: for a\b\c with only a present it makes a\b, then a\b\c. A
// refusal further up returns at once and names that folder. Folders made before the refusal stay.
Result<void> makeDirectories(const std::string& dir) {
  if (isDirectory(dir)) return {};
  const std::string parent = parentPath(dir);
  // A single relative name has an empty parent and a root is its own parent; without these two
  // tests the recursion would not end.
  if (!parent.empty() && parent != dir) CV_TRY(makeDirectories(parent));
  if (CreateDirectoryW(win::widen(dir).c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  // Someone else may have made the folder since the check at the top, which is as good as having
  // made it here.
  if (code == ERROR_ALREADY_EXISTS && isDirectory(dir)) return {};
  // A file holds the name. "Already exists" would read like success, so the error says that it is
  // not a folder.
  return tl::unexpected(
      systemError("mkdir", dir, code == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : code));
}

// Refuses on every call, so callers must be ready to do without a pipe, as the tests are.
Result<void> makeNamedPipe(const std::string& path) {
  return failure("mkfifo " + path + ": named pipes are not files here");
}

Result<void> removeFile(const std::string& path) {
  if (DeleteFileW(win::widen(path).c_str())) return {};
  const DWORD code = GetLastError();
  // The file is gone either way, so a repeated removal succeeds.
  if (isMissing(code)) return {};
  return tl::unexpected(systemError("remove", path, code));
}

// Lists plain names without the folder in front, and leaves out subfolders, "." and "..". A folder
// that cannot be read gives the same empty list as an empty one.
std::vector<std::string> fileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(win::widen(joinPath(dir, "*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFile has already delivered the first entry, so the body must run before the next one
  // is fetched.
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(win::narrow(found.cFileName));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// Empties each folder before removing it, because RemoveDirectory takes only empty ones. Failures
// are not reported: an entry that cannot be deleted stays, and so do the folders above it.
void removeTree(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(win::widen(joinPath(path, "*")).c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = win::narrow(found.cFileName);
      // Following these two would visit this folder again without end, or climb to its parent.
      if (name == "." || name == "..") continue;
      const std::string child = joinPath(path, name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(child);
      else
        DeleteFileW(win::widen(child).c_str());
    } while (FindNextFileW(find, &found));
    // The search keeps the folder in use, so it must be closed before the folder can go.
    FindClose(find);
  }
  RemoveDirectoryW(win::widen(path).c_str());
}

// The old file stays at `to` until the move succeeds. The flags do not allow a copy, so `from` and
// `to` must be on the same volume.
Result<void> replaceFile(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = win::widen(from), wideTo = win::widen(to);
  DWORD code = 0;
  // Twenty tries with pauses of 50 ms wait about one second in all for a reader to let go; other
  // errors end the loop at once.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    code = GetLastError();
    // A sharing or access violation is usually a reader that lets go within moments.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return tl::unexpected(systemError("rename", from, code));
}

// True means moved, false means that the name is taken, and an error is anything else. The move
// itself is the test for a free name, so no one can take it between a check and the move.
Result<bool> moveToFreeName(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at `to`.
  if (MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = GetLastError();
  // Access denied is ambiguous: something may stand at `to`, or the move may be forbidden. Only a
  // look at `to` tells a taken name from a real refusal.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS || code == ERROR_ACCESS_DENIED)
    if (fileStatus(to) && fileStatus(to)->kind != FileKind::Missing) return false;
  return tl::unexpected(systemError("rename", from, code));
}

// Climbs from the full path to the nearest part that can be opened, resolves that, and puts the
// rest back on. With C:\d\link leading to C:\real, the path C:\d\link\new\x.db fails twice,
// collects new\x.db in `tail` and gives C:\real\new\x.db.
Result<std::string> resolvedPath(const std::string& path) {
  const std::string absolute = CV_TRY(absolutePath(path));
  std::string existing = absolute, tail;
  for (;;) {
    HANDLE h = openForInfo(existing);
    if (h != INVALID_HANDLE_VALUE) {
      wchar_t buffer[32768];
      const DWORD n =
          GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      CloseHandle(h);
      // When the buffer is too small the call returns the size it needs, so a large result is a
      // failure too.
      if (n == 0 || n >= 32768) return tl::unexpected(systemError("resolve", path));
      std::wstring wide(buffer, n);
      // The system answers in the long form. \\?\UNC\server\share is cut to \server\share and gets
      // one backslash back; \\?\C:\x just loses its first four characters.
      if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\" + wide.substr(7);
      else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
      const std::string resolved = win::narrow(wide);
      return tail.empty() ? resolved : joinPath(resolved, tail);
    }
    const std::string parent = parentPath(existing);
    // Not even the root could be opened, so there is nothing to resolve and the absolute path
    // stands as it is.
    if (parent.empty() || parent == existing) return absolute;
    tail = tail.empty() ? fileName(existing) : joinPath(fileName(existing), tail);
    existing = parent;
  }
}

void syncDirectory(const std::string&) {
  // NTFS makes the rename itself durable (MOVEFILE_WRITE_THROUGH); a folder cannot be flushed.
}

// Write empties an existing file or creates one, WriteOwnerOnly insists on a new file, and Read
// and Append need one that is there. The new-file rule matters for WriteOwnerOnly because the
// access list takes effect only at creation; an existing file would keep its own.
Result<File> File::open(const std::string& path, Mode mode) {
  // With the right to append but not to write elsewhere, the system puts each write at the end of
  // the file, so Append needs no seek.
  const DWORD access = mode == Mode::Read     ? GENERIC_READ
                       : mode == Mode::Append ? FILE_APPEND_DATA | SYNCHRONIZE
                                              : GENERIC_WRITE;
  const DWORD disposition = mode == Mode::Write            ? CREATE_ALWAYS
                            : mode == Mode::WriteOwnerOnly ? CREATE_NEW
                                                           : OPEN_EXISTING;
  // An owner-only file gets a protected access list that grants its owner alone.
  SECURITY_ATTRIBUTES ownerOnly{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (mode == Mode::WriteOwnerOnly &&
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &ownerOnly.lpSecurityDescriptor, nullptr))
    return tl::unexpected(systemError("open", path));
  // A link is opened as itself (and then refused), never followed, where a plain file is asked.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == Mode::Append ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Others may read, replace or remove it meanwhile, as on POSIX.
  HANDLE h = CreateFileW(
      win::widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      ownerOnly.lpSecurityDescriptor ? &ownerOnly : nullptr, disposition, flags, nullptr);
  // Saved at once, because LocalFree may change the last error.
  const DWORD error = GetLastError();
  if (ownerOnly.lpSecurityDescriptor) LocalFree(ownerOnly.lpSecurityDescriptor);
  if (h == INVALID_HANDLE_VALUE) return tl::unexpected(systemError("open", path, error));
  // From here `file` owns the handle, so the refusal below closes it on return.
  File file(reinterpret_cast<intptr_t>(h));
  if (mode == Mode::Append) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
      return tl::unexpected(systemError("open", path, ERROR_INVALID_PARAMETER));
  }
  return file;
}

// The source is left with kNone, so exactly one File closes the handle.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

File& File::operator=(File&& other) noexcept {
  // Moving a File onto itself must not close the handle it is about to keep.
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
  // The member is cleared as the handle is taken out, so closing twice, or destroying a closed
  // File, does nothing.
  if (handle_ != kNone) CloseHandle(handleOf(std::exchange(handle_, kNone)));
}

// May return fewer bytes than asked for, and 0 at the end of the file, so whoever wants more calls
// again. One call asks for at most 1 GiB, since the system counts in 32 bits.
Result<size_t> File::read(char* data, size_t size) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(handleOf(handle_), data, want, &n, nullptr))
    return failure("read: " + win::errorText(GetLastError()));
  return static_cast<size_t>(n);
}

// Repeats until all is written: 2.5 GiB go out in pieces of at most 1 GiB, three if each is taken
// whole. A size of 0 succeeds without a write. After an error, part of the data may already be in
// the file.
Result<void> File::writeAll(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    if (!WriteFile(handleOf(handle_), data + done, want, &n, nullptr))
      return failure("write: " + win::errorText(GetLastError()));
    done += n;
  }
  return {};
}

// Asks through the handle, so the answer is about the open file even if its name has since gone to
// another.
Result<FileStatus> File::status() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(handle_), &info))
    return failure("stat: " + win::errorText(GetLastError()));
  FileStatus s;
  s.kind =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
  s.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.modified = static_cast<std::time_t>(unixTime(info.ftLastWriteTime));
  return s;
}

// The handle is given up first, so the File counts as closed whatever the result. Write errors can
// surface as late as the flush, so callers must check this result before they rely on the file.
// The flush needs a handle opened for writing.
Result<void> File::syncAndClose() {
  HANDLE h = handleOf(std::exchange(handle_, kNone));
  if (!FlushFileBuffers(h)) {
    // Read before CloseHandle, which could replace it.
    const DWORD code = GetLastError();
    CloseHandle(h);
    return failure("flush: " + win::errorText(code));
  }
  if (!CloseHandle(h)) return failure("close: " + win::errorText(GetLastError()));
  return {};
}

// CREATE_NEW checks and creates in one step, so a returned path was free and is now held by an
// empty file. The caller has to remove it.
Result<std::string> createTempFile(const std::string& dir, const std::string& prefix) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so that threads need no lock around its state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  DWORD code = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // sizeof counts the terminating NUL, hence the minus one: the index stays within the 62
    // characters.
    for (int i = 0; i < 8; ++i)
      name += kChars[random() % (sizeof kChars - 1)];
    const std::string path = joinPath(dir, name);
    HANDLE h = CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    code = GetLastError();
    // Only a taken name is worth another try; a missing folder, for one, would fail the same way
    // each time.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  return tl::unexpected(systemError("create", joinPath(dir, prefix), code));
}

// MAX_PATH + 1 units hold the longest path this call returns, so only 0 has to be handled as a
// failure.
Result<std::string> temporaryFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) return failure("GetTempPath: " + win::errorText(GetLastError()));
  return lexicallyNormal(win::narrow(std::wstring(base, n)));
}

Result<std::string> createTempDirectory(const std::string& prefix) {
  const std::string file = CV_TRY(createTempFile(CV_TRY(temporaryFolder()), prefix));
  // The name was taken as a file so that no one else takes it; the folder goes in its place.
  DeleteFileW(win::widen(file).c_str());
  // If someone takes the name after the delete, this fails and the error is returned; a folder
  // made by another is not handed out.
  if (!CreateDirectoryW(win::widen(file).c_str(), nullptr))
    return tl::unexpected(systemError("mkdir", file));
  return file;
}

} // namespace cv::platform
