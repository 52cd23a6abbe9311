#include "app/app.h"
#include "platform/os.h"
#include "storage/backup.h"
#include "storage/direct_connection.h"
#include "testing/api_fixture.h"
#include "testing/postgres_database.h"
#include "testing/sqlite_seed.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cv {
namespace {

using testing::TempDir;
using testing::writeSql;

// Points the program at a fresh configuration folder for one test.
class AppStartup : public ::testing::Test {
protected:
  void SetUp() override {
    platform::setEnvironmentVariable("XDG_CONFIG_HOME", dir.path());
    platform::setEnvironmentVariable("CORVANTA_API_PORT", std::nullopt);
  }
  // Runs even after a failed ASSERT, so a port set by TakenAndFixedPorts cannot reach a later test
  // in the same process.
  void TearDown() override { platform::setEnvironmentVariable("CORVANTA_API_PORT", std::nullopt); }
  std::string dataPath(const std::string& name = "") const {
    const std::string folder = platform::joinPath(dir.path(), "Corvanta");
    return name.empty() ? folder : platform::joinPath(folder, name);
  }
  TempDir dir;
};

TEST_F(AppStartup, FirstStartLaysOutTheDataFolder) {
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError(), "");
  // rfind from position 0 can match only at the start, so this checks a prefix and leaves the port
  // open.
  EXPECT_EQ(app.GetAPIBase().rfind("http://127.0.0.1:", 0), 0u);
  for (const char* sub : {"", "images", "logs", "backups"})
    EXPECT_TRUE(platform::isDirectory(dataPath(sub))) << sub;
  EXPECT_EQ(platform::fileStatus(dataPath("corvanta.db"))->kind, platform::FileKind::Regular);
  EXPECT_EQ(app.GetVersion(), "1.0.0");
  app.shutdown();
}

TEST_F(AppStartup, AFileInPlaceOfTheDataFolder) {
  std::ofstream(dataPath()) << "not a folder";
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("创建程序数据目录失败：", 0), 0u) << app.GetStartupError();
  EXPECT_EQ(app.GetAPIBase(), "");
}

#ifdef _WIN32
// A data folder on another PC's share (a redirected roaming profile, say) stops the start before
// anything is written there.
TEST_F(AppStartup, ADatabaseOnANetworkShareIsRefused) {
  platform::setEnvironmentVariable("XDG_CONFIG_HOME", R"(\\server\share\店铺)");
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError(), "数据库文件不能放在网络共享盘上");
  EXPECT_EQ(app.GetAPIBase(), "");
}
#endif

TEST_F(AppStartup, AFileThatIsNotADatabase) {
  // An ofstream creates a file but no folders, so the folder has to exist first.
  ASSERT_TRUE(platform::makeDirectories(dataPath()));
  std::ofstream(dataPath("corvanta.db")) << std::string(2048, 'z');
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("初始化数据库失败：初始化数据库参数失败: ", 0), 0u)
      << app.GetStartupError();
  EXPECT_EQ(app.GetAPIBase(), "");
}

TEST_F(AppStartup, AMissingDatabaseBesideTheProgramsTracesIsNotReplacedInSilence) {
  // A first start with data, and a backup of it.
  {
    App app;
    app.startup(nullptr);
    ASSERT_EQ(app.GetStartupError(), "");
    app.shutdown();
  }
  ASSERT_TRUE(platform::replaceFile(dataPath("corvanta.db"), dataPath("corvanta.db.moved")));
  {
    App app;
    app.startup(nullptr);
    EXPECT_EQ(app.GetStartupError(),
              "未找到数据库文件，数据目录中留有本程序的文件，请找回数据库文件，或以 "
              "--new-database 新建");
    EXPECT_FALSE(platform::pathExists(dataPath("corvanta.db")));
  }
  writeSql(dataPath("corvanta.db.moved"),
           "UPDATE sys_config SET value = '备份里的' WHERE key = 'company_name'");
  const std::string older = dataPath("backups/corvanta_auto_20261130_090000.db");
  const std::string newest = dataPath("backups/corvanta_backup_20261201_1200.db");
  std::ofstream(older, std::ios::binary)
      << platform::readFile(dataPath("corvanta.db.moved")).value();
  std::ofstream(newest, std::ios::binary)
      << platform::readFile(dataPath("corvanta.db.moved")).value();
  ASSERT_TRUE(platform::removeFile(dataPath("corvanta.db.moved")));
  // A backup made on request elsewhere is found through the list in the logs folder.
  const std::string elsewhere = platform::joinPath(dir.path(), "U盘备份.db");
  // The name is UTF-8, which a narrow path on Windows would read in the system's code page.
  const std::filesystem::path elsewherePath(std::u8string(elsewhere.begin(), elsewhere.end()));
  std::filesystem::copy_file(newest, elsewherePath);
  std::filesystem::last_write_time(older, std::filesystem::last_write_time(newest) -
                                              std::chrono::hours(1));
  std::filesystem::last_write_time(newest, std::filesystem::last_write_time(elsewherePath) -
                                               std::chrono::minutes(30));
  std::ofstream(dataPath("logs/backups.log"))
      << "2026-12-01 12:00:00\t" << newest << "\n2026-12-02 12:00:00\t" << elsewhere
      << "\n2026-11-01 12:00:00\t" << dataPath("gone.db") << "\n";
  const std::string newestTime = [&] {
    const auto info = Inspect(elsewhere);
    return info ? info->backup_time : std::string();
  }();
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError(), "未找到数据库文件，发现 3 个备份（最新 U盘备份.db，" +
                                       newestTime + "），请从备份恢复，或以 --new-database 新建");
  EXPECT_EQ(app.GetAPIBase(), "");
  // The window's choice: the newest backup goes into place and the program starts on it.
  auto recovered = app.RecoverDatabase("restore");
  ASSERT_TRUE(recovered) << recovered.error().msg;
  EXPECT_EQ(app.GetStartupError(), "");
  EXPECT_NE(app.GetAPIBase(), "");
  app.shutdown();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dataPath("corvanta.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM sys_config WHERE key = 'company_name'", -1, &stmt,
                     nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "备份里的");
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  // The flag creates a new database all the same.
  ASSERT_TRUE(platform::removeFile(dataPath("corvanta.db")));
  App fresh;
  fresh.allowNewDatabase();
  fresh.startup(nullptr);
  EXPECT_EQ(fresh.GetStartupError(), "");
  fresh.shutdown();
}

TEST_F(AppStartup, TakenAndFixedPorts) {
  // A running instance holds a port; a second one asked for the same port must not share it.
  std::string port;
  {
    App first;
    first.startup(nullptr);
    ASSERT_EQ(first.GetStartupError(), "");
    port = first.GetAPIBase().substr(first.GetAPIBase().rfind(':') + 1);
    platform::setEnvironmentVariable("CORVANTA_API_PORT", port);
    App second;
    second.startup(nullptr);
    EXPECT_EQ(second.GetStartupError().rfind("启动本地服务失败：", 0), 0u)
        << second.GetStartupError();
    EXPECT_EQ(second.GetAPIBase(), "");
    second.shutdown();
    // Releases the port, which the next block asks for again.
    first.shutdown();
  }
  {
    App app; // the port is free now
    app.startup(nullptr);
    EXPECT_EQ(app.GetStartupError(), "");
    EXPECT_EQ(app.GetAPIBase(), "http://127.0.0.1:" + port);
    app.shutdown();
  }
  platform::setEnvironmentVariable("CORVANTA_API_PORT", "not-a-port");
  App app;
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError().rfind("启动本地服务失败：", 0), 0u) << app.GetStartupError();
}

// Answers at once in place of a window and keeps the last spec: saving yields a path, opening
// yields the empty text of a cancelled dialog.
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

// A server that does not answer, or a database of another program, stops the start with the
// cause, and the other program's database is left as it was.
TEST_F(AppStartup, APostgresDatabaseThatIsNotOursOrNotThereStopsTheStart) {
  const auto server = testing::PostgresDatabase::server();
  if (!server) GTEST_SKIP() << "needs CORVANTA_TEST_POSTGRES";
  {
    App app;
    app.useDatabase("postgresql://postgres@127.0.0.1:1/none");
    app.startup(nullptr);
    EXPECT_EQ(app.GetStartupError(),
              "初始化数据库失败：无法连接数据库服务器：127.0.0.1:1（Connection refused）");
  }
  testing::PostgresDatabase foreign(*server);
  writeSql(foreign.address(), "CREATE TABLE customers(id INTEGER, name TEXT)");
  App app;
  app.useDatabase(foreign.address());
  app.startup(nullptr);
  EXPECT_EQ(app.GetStartupError(), "初始化数据库失败：该数据库属于其他程序，已停止");
  app.shutdown();
  auto check = DirectConnection::open(foreign.address(), true);
  ASSERT_TRUE(check) << check.error().msg;
  EXPECT_EQ(*(*check)->conn().queryInt("SELECT COUNT(1) FROM information_schema.tables "
                                       "WHERE table_schema = 'public'"),
            1)
      << "nothing written";
}

TEST_F(AppStartup, DialogsNeedTheWindow) {
  App app;
  // No startup has run yet, so there is no shell and both dialogs must return an error.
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
  // Cancelling is a success that holds an empty path, not an error.
  EXPECT_EQ(*app.OpenFileDialog("数据库备份", "*.db"), "");
  EXPECT_EQ(shell.last.title, "选择文件");
  EXPECT_EQ(shell.last.filterName, "数据库备份");
  EXPECT_EQ(shell.last.pattern, "*.db");
  app.shutdown();
}

} // namespace
} // namespace cv
