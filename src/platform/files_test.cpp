/*
 * Exercises the path, file and environment calls of the platform layer against the real system,
 * mostly with Chinese names. Tests that touch the disk work inside a TempDir of their own: they
 * build names with joinPath, put content there with writeWhole, make the call under test and then
 * read the result back through readFile, fileStatus or pathExists. Expected values are split by
 * _WIN32 where drives, shares and separators differ. The environment tests change variables of the
 * whole process, so they have to put back what they found.
 */
#include "platform/files.h"
#include "platform/os.h"
#include "testing/api_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace cv::platform {
namespace {

// Writes `data` as the whole of `path`.
void writeWhole(const std::string& path, const std::string& data) {
  // A refused open makes value() throw, which fails the test. The ASSERT lines below leave only
  // this helper: the calling test is marked failed but runs on.
  File f = File::open(path, File::Mode::Write).value();
  ASSERT_TRUE(f.writeAll(data.data(), data.size()));
  ASSERT_TRUE(f.syncAndClose());
}

// A symbolic link at `link`; false where the system makes none (Windows without the privilege).
bool makeSymlink(const std::string& target, const std::string& link) {
  // The overload with an error_code reports a refusal instead of throwing, so a test can skip its
  // link checks where links cannot be made.
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

// One path with the results that parentPath and fileName must give for it.
struct PathCase {
  const char* path;
  const char* parent;
  const char* name;
};

TEST(PlatformPaths, SplitAtTheLastSeparator) {
  // The root is its own parent, which is how code that climbs with parentPath knows where to stop.
  // A trailing separator leaves an empty name, and a doubled one does not stay on the parent.
  const std::vector<PathCase> cases = {
      {"a/b/c.db", "a/b", "c.db"},
      {"a", "", "a"},
      {"/a", "/", "a"},
      {"/", "/", ""},
      {"a//b", "a", "b"},
      {"a/b/", "a", ""},
#ifdef _WIN32
      {"C:\\x\\测试.db", "C:\\x", "测试.db"},
      {"C:\\x", "C:\\", "x"},
      {"C:\\", "C:\\", ""},
      {"C:\\a/b", "C:\\a", "b"},
#endif
  };
  // The path is streamed into each message because all cases share these two lines.
  for (const auto& c : cases) {
    EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(fileName(c.path), c.name) << c.path;
  }
  // An empty folder adds no separator, and one that already ends in a separator gets no second.
  EXPECT_EQ(joinPath("", "a"), "a");
  EXPECT_EQ(joinPath("d/", "a"), "d/a");
  EXPECT_EQ(joinPath("d", "a"), std::string("d") + kPathSeparator + "a");
}

TEST(PlatformPaths, AbsolutePathsAreLexicallyNormal) {
  // The working folder differs from run to run, so the expected text is built from it. In the next
  // line "." drops out and "y/.." cancels, leaving x/z.
  const std::string here = absolutePath(".").value();
  EXPECT_EQ(absolutePath("x/./y/../z").value(), joinPath(joinPath(here, "x"), "z"));
  EXPECT_EQ(absolutePath(here).value(), here);
#ifdef _WIN32
  EXPECT_EQ(absolutePath("C:\\a\\..\\b/c").value(), "C:\\b\\c");
  // A drive path gains a leading slash and forward slashes; the blank stays as it is, not
  // percent-encoded.
  EXPECT_EQ(uriPath("C:\\a b\\c.db"), "/C:/a b/c.db");
#else
  EXPECT_EQ(absolutePath("/a/../b//c/.").value(), "/b/c");
  EXPECT_EQ(uriPath("/a b/c.db"), "/a b/c.db");
#endif
}

TEST(PlatformPaths, NetworkShares) {
  testing::TempDir dir;
  // Counts as local only while the temporary folder is on a local drive, which the first case
  // takes for granted.
  const std::string local = joinPath(dir.path(), "corvanta.db");
  struct Case {
    std::string path;
    bool network;
  };
  // The shares need not exist: the form of the path alone decides those cases.
  const std::vector<Case> cases = {
      {local, false},
      {"corvanta.db", false},
#ifdef _WIN32
      {R"(\\server\share\corvanta.db)", true},
      {R"(\\服务器\共享\数据\corvanta.db)", true},
      {"//server/share/corvanta.db", true},
      {R"(\\?\UNC\server\share\corvanta.db)", true},
      {R"(\\?\unc\server\share\corvanta.db)", true},
      {R"(C:\Users\店主\corvanta.db)", false},
      {R"(\\?\C:\Users\corvanta.db)", false},
#else
      // Two slashes are the root folder's own on POSIX systems, never a share.
      {"//server/share/corvanta.db", false},
#endif
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNetworkPath(c.path), c.network) << c.path;
}

// Chinese names all the way: the layer must hand them to the system unchanged.
TEST(PlatformFiles, ChineseNamesRoundTrip) {
  testing::TempDir dir;
  const std::string folder = joinPath(joinPath(dir.path(), "测试"), "子目录");
  ASSERT_TRUE(makeDirectories(folder)) << folder;
  EXPECT_TRUE(isDirectory(folder));
  const std::string file = joinPath(folder, "备份.db");
  // Three characters of three bytes, a NUL and an "x" make 11 bytes. The explicit length is
  // needed, since a plain C string would end at the NUL after 9.
  writeWhole(file, std::string("第一版\0x", 11));
  EXPECT_EQ(readFile(file).value(), std::string("第一版\0x", 11));
  const FileStatus st = fileStatus(file).value();
  EXPECT_EQ(st.kind, FileKind::Regular);
  // Sizes count bytes, not characters.
  EXPECT_EQ(st.size, 11);
  EXPECT_GT(st.modified, 0);

  // A replace takes the place of the file that is there, and leaves nothing beside it.
  const std::string other = joinPath(folder, "新的.db");
  writeWhole(other, "第二版");
  ASSERT_TRUE(replaceFile(other, file));
  EXPECT_EQ(readFile(file).value(), "第二版");
  EXPECT_FALSE(pathExists(other));
  EXPECT_EQ(fileStatus(other).value().kind, FileKind::Missing);

  // The second spelling goes up and down again through "..", so comparing the texts would not find
  // the match.
  EXPECT_TRUE(sameFile(file, joinPath(joinPath(folder, ".."), "子目录/备份.db")));
  EXPECT_FALSE(sameFile(file, folder));
  EXPECT_FALSE(sameFile(file, other)); // missing
  ASSERT_TRUE(removeFile(file));
  EXPECT_TRUE(removeFile(file)) << "a missing file counts as removed";
  EXPECT_FALSE(pathExists(file));
}

TEST(PlatformFiles, TemporaryFilesAreNewAndDistinct) {
  testing::TempDir dir;
  const std::string folder = joinPath(dir.path(), "测试");
  ASSERT_TRUE(makeDirectories(folder));
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string path = createTempFile(folder, "导出.").value();
    EXPECT_EQ(parentPath(path), folder);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(fileName(path).rfind("导出.", 0), 0u) << path;
    EXPECT_EQ(fileStatus(path).value().size, 0);
    names.insert(path);
  }
  // A repeated name would have left the set smaller than the number of rounds.
  EXPECT_EQ(names.size(), 20u);
  // The folder must exist already; it is not made on the way.
  EXPECT_FALSE(createTempFile(joinPath(folder, "没有"), "x"));
}

TEST(PlatformFiles, RefusalsNameTheCallAndThePath) {
  testing::TempDir dir;
  const std::string file = joinPath(dir.path(), "文件");
  writeWhole(file, "x");
  // A folder where a file stands.
  const auto made = makeDirectories(joinPath(file, "子"));
  ASSERT_FALSE(made);
  // Parents are made first, so the error names the file that stands in the way and not the longer
  // path that was asked for.
  EXPECT_EQ(made.error().msg.rfind("mkdir " + file, 0), 0u) << made.error().msg;
  EXPECT_FALSE(reasonOf(made.error()).empty());
  const auto opened = File::open(joinPath(dir.path(), "没有"), File::Mode::Read);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().msg.rfind("open " + joinPath(dir.path(), "没有") + ": ", 0), 0u);
  // Append needs a file that is already there and creates none.
  EXPECT_FALSE(File::open(joinPath(dir.path(), "没有"), File::Mode::Append));
}

TEST(PlatformFiles, AppendContinuesTheFile) {
  testing::TempDir dir;
  const std::string file = joinPath(dir.path(), "上传.db");
  writeWhole(file, "ab");
  File f = File::open(file, File::Mode::Append).value();
  ASSERT_TRUE(f.writeAll("cd", 2));
  ASSERT_TRUE(f.syncAndClose());
  EXPECT_EQ(readFile(file).value(), "abcd");
}

TEST(PlatformFiles, AMoveToAFreeNameNeverReplaces) {
  testing::TempDir dir;
  const std::string from = joinPath(dir.path(), "新.db"), taken = joinPath(dir.path(), "旧.db");
  writeWhole(from, "new");
  writeWhole(taken, "old");
  // A taken name is an ordinary answer, false, and not an error; both files keep their content.
  EXPECT_EQ(moveToFreeName(from, taken).value(), false);
  EXPECT_EQ(readFile(taken).value(), "old");
  EXPECT_EQ(readFile(from).value(), "new");
  ASSERT_TRUE(makeDirectories(joinPath(dir.path(), "夹")));
  // A folder takes up a name just as a file does.
  EXPECT_EQ(moveToFreeName(from, joinPath(dir.path(), "夹")).value(), false);
  const std::string free = joinPath(dir.path(), "空.db");
  EXPECT_EQ(moveToFreeName(from, free).value(), true);
  EXPECT_EQ(readFile(free).value(), "new");
  EXPECT_FALSE(pathExists(from));
}

TEST(PlatformFiles, WhereAPathReallyLeads) {
  testing::TempDir dir;
  const std::string inside = joinPath(dir.path(), "数据");
  ASSERT_TRUE(makeDirectories(joinPath(inside, "图片")));
  // The temporary folder may itself be reached through a link, so expectations start from the
  // resolved form and not from `inside`.
  const std::string real = resolvedPath(inside).value();
  EXPECT_EQ(resolvedPath(joinPath(inside, "还没有/x.db")).value(),
            joinPath(joinPath(real, "还没有"), "x.db"))
      << "the missing part follows as written";
  EXPECT_TRUE(isWithinFolder(joinPath(real, "x.db"), real));
  EXPECT_TRUE(isWithinFolder(real, real));
  EXPECT_FALSE(isWithinFolder(real + "2", real)) << "a name that only starts the same";
  EXPECT_FALSE(isWithinFolder(parentPath(real), real));
  // A link elsewhere that leads inside is inside.
  const std::string link = joinPath(dir.path(), "别处");
  if (makeSymlink(joinPath(inside, "图片"), link)) {
    EXPECT_TRUE(isWithinFolder(resolvedPath(joinPath(link, "y.db")).value(), real));
    // Append never writes through a link, nor waits on a pipe.
    writeWhole(joinPath(inside, "图片/a.db"), "a");
    const std::string fileLink = joinPath(dir.path(), "链接.db");
    ASSERT_TRUE(makeSymlink(joinPath(inside, "图片/a.db"), fileLink));
    EXPECT_FALSE(File::open(fileLink, File::Mode::Append));
  }
  const std::string pipe = joinPath(dir.path(), "管道");
  // Runs only where pipes can be made in the file system; the Windows half refuses, which skips
  // the check.
  if (makeNamedPipe(pipe)) {
    EXPECT_FALSE(File::open(pipe, File::Mode::Append));
  }
}

TEST(PlatformEnvironment, TextsAreUtf8) {
  setEnvironmentVariable("CV_PLATFORM_TEST", "测试 ok");
  EXPECT_EQ(environmentVariable("CV_PLATFORM_TEST"), "测试 ok");
  // std::nullopt removes the variable, which reads back differently from an empty text.
  setEnvironmentVariable("CV_PLATFORM_TEST", std::nullopt);
  EXPECT_EQ(environmentVariable("CV_PLATFORM_TEST"), std::nullopt);
}

TEST(PlatformEnvironment, TheDataFolderFollowsXdgConfigHome) {
  // Kept as an optional, so that a variable that was unset before is unset again at the end.
  const auto saved = environmentVariable("XDG_CONFIG_HOME");
  testing::TempDir dir;
  const std::string folder = joinPath(dir.path(), "测试");
  setEnvironmentVariable("XDG_CONFIG_HOME", folder);
  // EXPECT and not ASSERT: after a mismatch the test must still reach the line that restores the
  // variable.
  EXPECT_EQ(userConfigFolder().value(), folder);
  setEnvironmentVariable("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace cv::platform
