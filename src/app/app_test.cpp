#include "app/app.h"
#include "testing/api_fixture.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cv {
namespace {

using testing::TempDir;

// Points the program at a fresh configuration folder for one test.
class AppStartup : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("CORVANTA_API_PORT");
  }
  void TearDown() override { unsetenv("CORVANTA_API_PORT"); }
  TempDir dir;
};

TEST_F(AppStartup, FirstStartLaysOutTheDataFolder) {
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError(), "");
  EXPECT_EQ(app.GetAPIBase().rfind("http://127.0.0.1:", 0), 0u);
  for (const char* sub : {"", "/images", "/logs", "/backups"})
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/Corvanta" + sub)) << sub;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/Corvanta/corvanta.db"));
  EXPECT_EQ(app.GetVersion(), "1.0.0");
  app.shutdown();
}

TEST_F(AppStartup, AFileInPlaceOfTheDataFolder) {
  std::ofstream(dir.path() + "/Corvanta") << "not a folder";
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("创建程序数据目录失败：", 0), 0u) << app.GetStartupError();
  EXPECT_EQ(app.GetAPIBase(), "");
}

TEST_F(AppStartup, AFileThatIsNotADatabase) {
  std::filesystem::create_directories(dir.path() + "/Corvanta");
  std::ofstream(dir.path() + "/Corvanta/corvanta.db") << std::string(2048, 'z');
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("初始化数据库失败：初始化数据库参数失败: ", 0), 0u)
      << app.GetStartupError();
  EXPECT_EQ(app.GetAPIBase(), "");
}

TEST_F(AppStartup, TakenAndFixedPorts) {
  // Hold a port, then ask the program for it.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  setenv("CORVANTA_API_PORT", port.c_str(), 1);
  {
    App app;
    app.startup(nullptr);
    EXPECT_EQ(app.GetStartupError().rfind("启动本地服务失败：", 0), 0u) << app.GetStartupError();
    EXPECT_EQ(app.GetAPIBase(), "");
    app.shutdown();
  }
  ::close(sock);
  {
    App app; // the port is free now
    app.startup(nullptr);
    EXPECT_EQ(app.GetStartupError(), "");
    EXPECT_EQ(app.GetAPIBase(), "http://127.0.0.1:" + port);
    app.shutdown();
  }
  setenv("CORVANTA_API_PORT", "not-a-port", 1);
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("启动本地服务失败：", 0), 0u) << app.GetStartupError();
}

class RecordingShell : public ShellContext {
public:
  std::string saveFileDialog(const FileDialogSpec& s) override {
    last = s;
    return "/tmp/chosen.xlsx";
  }
  std::string openFileDialog(const FileDialogSpec& s) override {
    last = s;
    return "";
  }
  FileDialogSpec last;
};

TEST_F(AppStartup, DialogsNeedTheWindow) {
  App app;
  auto early = app.SaveFileDialog("a.xlsx", "Excel", "*.xlsx");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().msg, "窗口尚未就绪");
  ASSERT_FALSE(app.OpenFileDialog("备份", ""));
  EXPECT_EQ(app.OpenFileDialog("备份", "").error().msg, "窗口尚未就绪");

  RecordingShell shell;
  app.startup(&shell);
  EXPECT_EQ(*app.SaveFileDialog("订单.xlsx", "Excel 文件", ""), "/tmp/chosen.xlsx");
  EXPECT_EQ(shell.last.title, "选择保存位置");
  EXPECT_EQ(shell.last.defaultName, "订单.xlsx");
  EXPECT_EQ(shell.last.pattern, "*.*");
  EXPECT_EQ(*app.OpenFileDialog("数据库备份", "*.db"), "");
  EXPECT_EQ(shell.last.title, "选择文件");
  EXPECT_EQ(shell.last.filterName, "数据库备份");
  EXPECT_EQ(shell.last.pattern, "*.db");
  app.shutdown();
}

} // namespace
} // namespace cv
