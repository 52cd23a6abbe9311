/*
 * Tests the host calls without GTK: most cases use a bare App or only the parsing functions, and
 * the last one starts an App on FakeShell to follow dialog calls through to the shell. The
 * expected messages are compared as exact text, so rewording an error in the code under test means
 * changing it here too.
 */
#include "desktop/host_calls.h"

#include "testing/api_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace cv::desktop {
namespace {

// Records what the App asked the shell for, and answers with a fixed path.
class FakeShell final : public ShellContext {
public:
  // Both overrides store the spec and their kind, so a test can tell which dialog was reached and
  // with what; only the latest call is kept.
  std::string saveFileDialog(const FileDialogSpec& spec) override {
    last = spec;
    kind = "save";
    return "/home/u/out.xlsx";
  }
  std::string openFileDialog(const FileDialogSpec& spec) override {
    last = spec;
    kind = "open";
    // Differs from the save path, so the two answers can't be confused.
    return "";
  }
  FileDialogSpec last;
  std::string kind;
};

// startup is not called here, so the App has been given no shell to open a dialog on. Both calls
// carry the right number of arguments, which gets them past the count check to the App's own
// refusal.
TEST(DesktopHostCalls, DialogsBeforeStartupFailWithoutOpeningAnything) {
  App app;
  for (const HostCall& call : {HostCall{"SaveFileDialog", {"a.xlsx", "Excel 文件", "*.xlsx"}},
                               HostCall{"OpenFileDialog", {"SQLite 数据库备份", "*.db"}}}) {
    auto result = callHost(app, call);
    ASSERT_FALSE(result) << call.method;
    EXPECT_EQ(result.error().msg, "窗口尚未就绪") << call.method;
  }
  EXPECT_EQ(*callHost(app, {"GetVersion", {}}), "1.0.0");
  EXPECT_EQ(*callHost(app, {"GetStartupProgress", {}}), ""); // answers before start-up too
}

// The App isn't started here either, yet SaveFileDialog with two arguments reports the count and
// not the missing window: the count is checked before the App is asked.
TEST(DesktopHostCalls, MalformedCallsAreRefusedByName) {
  App app;
  struct Case {
    HostCall call;
    std::string message;
  };
  const Case cases[] = {
      {{"", {}}, "未知的宿主方法："},
      {{"Quit", {}}, "未知的宿主方法：Quit"},
      {{"GetVersion", {"x"}}, "GetVersion 需要 0 个参数，收到 1"},
      {{"SaveFileDialog", {"a", "b"}}, "SaveFileDialog 需要 3 个参数，收到 2"},
      {{"OpenFileDialog", {"a", "b", "c"}}, "OpenFileDialog 需要 2 个参数，收到 3"},
  };
  for (const auto& c : cases) {
    auto result = callHost(app, c.call);
    ASSERT_FALSE(result) << c.call.method;
    EXPECT_EQ(result.error().msg, c.message);
  }
}

TEST(DesktopHostCalls, ThePrintPageIsThreeSizesInMillimetres) {
  EXPECT_EQ(kindOf({"SetPrintPage", {"80", "123", "3"}}), CallKind::PrintPage);
  const auto roll = readPrintPage({"SetPrintPage", {"80", "123.5", "3"}});
  ASSERT_TRUE(roll);
  EXPECT_EQ(roll->width, 80);
  // 123.5 has an exact binary form, so comparing doubles for equality holds.
  EXPECT_EQ(roll->height, 123.5);
  EXPECT_EQ(roll->margin, 3);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each row breaks one rule. 2001 is just past the upper limit, and the margin of 40 is the
  // boundary case, as twice 40 equals the width of 80.
  const Case cases[] = {
      {{"80", "123"}, "SetPrintPage 需要 3 个参数，收到 2"},
      {{"80", "", "3"}, "纸张尺寸不正确"},
      {{"80mm", "123", "3"}, "纸张尺寸不正确"},
      {{"0", "123", "3"}, "纸张尺寸不正确"},
      {{"80", "2001", "3"}, "纸张尺寸不正确"},
      {{"80", "123", "-1"}, "纸张尺寸不正确"},
      {{"80", "123", "40"}, "纸张尺寸不正确"},
      {{"nan", "123", "3"}, "纸张尺寸不正确"},
  };
  for (const auto& c : cases) {
    const auto page = readPrintPage({"SetPrintPage", c.args});
    ASSERT_FALSE(page) << c.args.size();
    EXPECT_EQ(page.error().msg, c.message);
  }
}

// The argument lists are empty even for methods that need some, because kindOf looks at the name
// alone. An unknown name counts as Immediate and is left for callHost to refuse.
TEST(DesktopHostCalls, KindsDecideWhereACallRuns) {
  EXPECT_EQ(kindOf({"GetAPIBase", {}}), CallKind::WaitStartup);
  EXPECT_EQ(kindOf({"GetStartupError", {}}), CallKind::WaitStartup);
  EXPECT_EQ(kindOf({"SaveFileDialog", {}}), CallKind::Dialog);
  EXPECT_EQ(kindOf({"OpenFileDialog", {}}), CallKind::Dialog);
  EXPECT_EQ(kindOf({"GetVersion", {}}), CallKind::Immediate);
  EXPECT_EQ(kindOf({"GetStartupProgress", {}}), CallKind::Immediate);
  EXPECT_EQ(kindOf({"Other", {}}), CallKind::Immediate);
}

TEST(DesktopHostCalls, AfterStartupTheDialogsReachTheShellWithTheirFixedTitles) {
  // Declared before the App so that the directory is removed only after the App is destroyed.
  testing::TempDir config;
  // The environment has to be set before startup runs; the 1 replaces a value inherited from the
  // caller.
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
  unsetenv("CORVANTA_API_PORT");
  App app;
  FakeShell shell;
  // The App is handed a pointer, so shell must stay alive for the dialog calls below.
  app.startup(&shell);
  // An empty text means start-up succeeded; the checks that follow depend on it, so a failure ends
  // the test here.
  ASSERT_EQ(*callHost(app, {"GetStartupError", {}}), "");
  // rfind with position 0 can match only at the start, making this a prefix test that leaves the
  // port open.
  EXPECT_EQ(callHost(app, {"GetAPIBase", {}})->rfind("http://127.0.0.1:", 0), 0u);

  EXPECT_EQ(*callHost(app, {"SaveFileDialog", {"订单列表.xlsx", "Excel 文件", "*.xlsx"}}),
            "/home/u/out.xlsx");
  EXPECT_EQ(shell.kind, "save");
  EXPECT_EQ(shell.last.title, "选择保存位置");
  EXPECT_EQ(shell.last.defaultName, "订单列表.xlsx");
  EXPECT_EQ(shell.last.filterName, "Excel 文件");
  EXPECT_EQ(shell.last.pattern, "*.xlsx");

  // The empty pattern reaches the shell as "*.*", and the default name is empty because this call
  // has no argument for one.
  EXPECT_EQ(*callHost(app, {"OpenFileDialog", {"全部文件", ""}}), "");
  EXPECT_EQ(shell.kind, "open");
  EXPECT_EQ(shell.last.title, "选择文件");
  EXPECT_EQ(shell.last.defaultName, "");
  EXPECT_EQ(shell.last.pattern, "*.*");
  app.shutdown();
}

} // namespace
} // namespace cv::desktop
