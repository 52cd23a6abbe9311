// The parts of the file layer that are the same on every system: path text and whole-file
// helpers built on the system halves.
#include "platform/files.h"

#include <cctype>
#include <vector>

namespace cv::platform {
namespace {

bool isSeparator(char ch) {
#ifdef _WIN32
  return ch == '\\' || ch == '/';
#else
  return ch == '/';
#endif
}

size_t lastSeparator(const std::string& path) {
  // The test comes before the decrement, so index 0 is still examined and an empty path ends the
  // loop without wrapping around.
  for (size_t i = path.size(); i-- > 0;)
    if (isSeparator(path[i])) return i;
  return std::string::npos;
}

// The part of `path` that names the root: "/" on POSIX; "C:\", "\\server\share\" or "\" on
// Windows. Empty for a relative path.
size_t rootLength(const std::string& path) {
#ifdef _WIN32
  // "C:\x" has a root of 3 characters; "C:x", relative to the drive's current folder, has one of
  // 2.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t n = 0, i = 2;
    // The root ends after the second separator that follows the leading pair: in "\\srv\share\x"
    // those are at 5 and 11, so the length is 12. With fewer separators the whole path is root.
    for (; i < path.size(); ++i)
      if (isSeparator(path[i]) && ++n == 2) return i + 1;
    return path.size();
  }
#endif
  return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

} // namespace

bool isWithinFolder(const std::string& path, const std::string& folder) {
  std::string a = path, b = folder;
  while (b.size() > rootLength(b) && isSeparator(b.back()))
    b.pop_back();
#ifdef _WIN32
  for (std::string* s : {&a, &b})
    for (char& ch : *s)
      ch = ch == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
#endif
  if (a.size() < b.size() || a.compare(0, b.size(), b) != 0) return false;
  // A shared prefix is not enough: "/data/shopping" begins with "/data/shop" but is not in it, so
  // the next character must be a separator. The last test is for a folder that is a bare root such
  // as "/", which keeps its own separator.
  return a.size() == b.size() || isSeparator(a[b.size()]) || isSeparator(b.back());
}

std::string reasonOf(const Error& e) {
  // The search runs from the end because the path in the message may itself contain ": ".
  const size_t colon = e.msg.rfind(": ");
  return colon == std::string::npos ? e.msg : e.msg.substr(colon + 2);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (isSeparator(dir.back())) return dir + name;
  // A path goes on in the style it was written in; Windows reads "/" as well.
  const bool forwardOnly =
      dir.find('\\') == std::string::npos && dir.find('/') != std::string::npos;
  return dir + (forwardOnly ? '/' : kPathSeparator) + name;
}

// Works back from the end in three steps and never cuts into the root: "/a/b/" shrinks to "/a/b",
// "/a/" and then "/a". A root is its own parent and a bare name gives an empty string, so a caller
// that climbs upwards must stop on both.
std::string parentPath(const std::string& path) {
  const size_t root = rootLength(path);
  size_t end = path.size();
  while (end > root && isSeparator(path[end - 1]))
    --end; // trailing separators
  while (end > root && !isSeparator(path[end - 1]))
    --end; // the last name
  while (end > root && isSeparator(path[end - 1]))
    --end; // the separators before it
  return path.substr(0, end);
}

std::string fileName(const std::string& path) {
  const size_t cut = lastSeparator(path);
  const size_t root = rootLength(path);
  if (cut == std::string::npos) return path.substr(root);
  // Unlike in parentPath, a trailing separator counts here: "/a/b/" gives an empty name.
  return path.substr(cut + 1);
}

std::string lexicallyNormal(const std::string& absolute) {
  const size_t root = rootLength(absolute);
  std::vector<std::string> parts;
  std::string part;
  // The loop runs one step past the last character so that the final part is stored too.
  // "/a/./b/../c" becomes "/a/c".
  for (size_t i = root; i <= absolute.size(); ++i) {
    if (i == absolute.size() || isSeparator(absolute[i])) {
      if (part == "..") {
        // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += absolute[i];
    }
  }
  std::string out = absolute.substr(0, root);
#ifdef _WIN32
  for (char& ch : out)
    if (ch == '/') ch = '\\';
#endif
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPathSeparator;
    out += parts[i];
  }
  return out;
}

std::string uriPath(const std::string& absolute) {
#ifdef _WIN32
  std::string out = absolute;
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  if (out.size() >= 2 && out[1] == ':') out = "/" + out; // insert() trips a GCC 12 warning
  return out;
#else
  return absolute;
#endif
}

bool isDirectory(const std::string& path) {
  const auto st = fileStatus(path);
  return st && st->kind == FileKind::Directory;
}

// A failed status call also answers false, so false does not prove that the name is free.
bool pathExists(const std::string& path) {
  const auto st = fileStatus(path);
  return st && st->kind != FileKind::Missing;
}

Result<std::string> readFile(const std::string& path) {
  File f = CV_TRY(File::open(path, File::Mode::Read));
  std::string data;
  char block[64 * 1024];
  for (;;) {
    const size_t n = CV_TRY(f.read(block, sizeof block));
    if (n == 0) return data;
    data.append(block, n);
  }
}

bool sameFile(const std::string& a, const std::string& b) {
  const auto identity = fileIdentity(a);
  // Without the first test two missing paths would compare equal, as both identities are nullopt.
  return identity && identity == fileIdentity(b);
}

} // namespace cv::platform
