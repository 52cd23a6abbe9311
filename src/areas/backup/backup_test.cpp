/*
 * Exercises backing up to a chosen path, listing, inspecting, downloading, uploading and
 * restoring, and the daily automatic backup. Most cases call the HTTP API through a fixture and
 * judge the outcome from outside it: by a plain SQLite reader on the files, by SQL on the live
 * database and by folder listings. The company name is the usual marker, set to one value before a
 * backup and another after it, so that a later look tells which data is there. Faults and
 * overlapping requests come from a probe called at named points ("inspected", "snapshot", "copy",
 * "safety-copied", "swapped"), which can fail that step or hold it while other requests are sent.
 * The probe and the fixed clock belong to no test object, so they last until something resets
 * them.
 */
#include "areas/backup/daily_backup.h"
#include "areas/stats/recent_orders.h"
#include "areas/users/users.h"
#include "base/clock.h"
#include "common/settings.h"
#include "platform/files.h"
#include "storage/backup.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"
#include "testing/sqlite_seed.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace cv {
namespace {

namespace fs = std::filesystem;
using testing::ApiFixture;
using testing::okData;
using testing::pollUntil;
using testing::writeSql;

// The first column of the first row of `query` on `file` as text ("" when there is none), read
// by a plain sqlite3 reader; "<unreadable>" when the file does not open as a database.
std::string readOne(const std::string& file, const std::string& query) {
  // A file that is not a database can still open without an error, because SQLite reads the header
  // late; then the prepare fails and the marker set here stays. A query that SQLite cannot compile
  // gives the same marker.
  sqlite3* db = nullptr;
  std::string value = "<unreadable>";
  // Read-only, so a path that does not exist is reported as unreadable instead of being created as
  // an empty database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      // The first column must not be NULL: SQLite returns a null pointer for it, which cannot
      // become a string. A query that may yield NULL has to wrap it, as the COALESCE in
      // writeOlderSql does.
      value = sqlite3_step(stmt) == SQLITE_ROW
                  ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                  : "";
    }
    // The statement goes before the connection, as sqlite3_close refuses to close while one is
    // still open. Finalizing the null left by a failed prepare does nothing.
    sqlite3_finalize(stmt);
  }
  // Runs after a failed open too, since SQLite normally hands back a handle even then and it has
  // to be released.
  sqlite3_close(db);
  return value;
}

// Tells which generation of the data a file holds: the tests change this one setting between
// backups and compare it here with the name in force when the file was made.
std::string companyOf(const std::string& file) {
  return readOne(file, "SELECT value FROM sys_config WHERE key = 'company_name'");
}

// Makes the copy at `path` look as a file of an older version does, then runs `script` on it:
// such a file has none of the triggers that keep the program's derived tables, which would
// otherwise stop the script from dropping what they read.
void writeOlderSql(const std::string& path, const std::string& script) {
  // Builds one script from the file's own list of triggers: triggers a and b give "DROP TRIGGER a;
  // DROP TRIGGER b". With no trigger group_concat yields NULL, which COALESCE turns into an empty
  // text that readOne can return.
  const std::string drops = readOne(
      path, "SELECT COALESCE(group_concat('DROP TRIGGER ' || name, '; '), '') FROM sqlite_master "
            "WHERE type = 'trigger'");
  // The drops run ahead of the script in the same text. With no trigger to drop it merely begins
  // with "; ", an empty statement.
  writeSql(path, drops + "; " + script);
}

// The stream is a temporary, so the bytes are flushed and the file is closed when the statement
// ends, before a test opens it again. An existing file is replaced, and binary mode keeps line
// ends as they are given on every system.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The folder has to exist, as the iterator throws otherwise. Subfolders are listed along with
// files, which lets a test notice a folder that should not have been made.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // A directory is walked in no fixed order, so the names are sorted to be compared with a literal
  // list. The order is by bytes: "Mine.DB" comes before "corvanta_backup_20261220_1530.db" because
  // capitals sort first.
  std::sort(names.begin(), names.end());
  return names;
}

// A symbolic link at `link`; false where the system makes none (Windows without the privilege
// to, and wine), where the cases that need one are left out.
bool makeSymlink(const std::string& target, const std::string& link) {
  // The overload taking an error code reports a refusal instead of throwing, which lets the
  // callers drop the cases that need a link and run the rest.
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

// Fixture for the tests that work through the API. Its helpers set the company name by a request
// but read it back by SQL, so a check of the live data does not depend on the settings endpoint
// that wrote it.
class BackupApi : public ApiFixture {
protected:
  // The probe goes first: the lambdas given to it capture locals of the test body by reference,
  // and those are gone by now, so nothing the base teardown sets off may still call one.
  void TearDown() override {
    setRestoreProbe(nullptr);
    ApiFixture::TearDown();
  }
  // Only composes the path; the folder is not created here. Tests that put files into it
  // beforehand make it themselves.
  std::string backupDir() const {
    return platform::joinPath(platform::joinPath(dataRoot(), "Corvanta"), "backups");
  }
  void setCompany(const std::string& name) { okData(put("/config", {{"company_name", name}})); }
  std::string liveCompany() {
    return toStr(sql("SELECT value FROM sys_config WHERE key = 'company_name'")[0]["value"]);
  }
  // A backup of the current data at `path`, made through the API.
  std::string backupTo(const std::string& path) {
    // Returns the path in the answer rather than the one asked for, since the two differ when the
    // request names a folder, has blanks around it or lacks the .db ending.
    return toStr(okData(post("/backup", {{"path", path}}))["path"]);
  }
};

// Follows three successful backups from the request through to their traces: the file itself, the
// row in backup_log, the last backup time, the system log and the list file kept outside the
// database.
TEST_F(BackupApi, BackupChoosesItsTargetAndRecordsIt) {
  // The proposed name carries the time only to the minute, so 15:30:05 becomes 20261220_1530,
  // while the recorded backup_time keeps the seconds.
  clock::setFixedNow("2026-12-20 15:30:05");
  setCompany("旧公司");
  const std::string out = dataRoot() + "/out";
  fs::create_directory(out);
  struct Case {
    const char* what;
    std::string path;
    std::string target;
  };
  // The three ways a target is chosen. An existing folder gets the proposed name, with the blanks
  // around the path cut off. A .db ending in either letter case is taken as the file name. With
  // another ending, only the folder part is used: /fresh/name.bak ends up as the proposed name in
  // /fresh, a folder that the backup has to create.
  const Case cases[] = {
      {"an existing folder", "  " + out + "  ", out + "/corvanta_backup_20261220_1530.db"},
      {"a .DB name kept as it is", out + "/Mine.DB", out + "/Mine.DB"},
      {"a new name without .db goes to its folder", out + "/fresh/name.bak",
       out + "/fresh/corvanta_backup_20261220_1530.db"},
  };
  for (const auto& c : cases) {
    const Json data = okData(post("/backup", {{"path", c.path}}));
    EXPECT_EQ(data["path"], c.target) << c.what;
    EXPECT_EQ(data["size"], static_cast<int64_t>(fs::file_size(c.target))) << c.what;
    EXPECT_EQ(data["backup_time"], "2026-12-20 15:30:05");
    EXPECT_EQ(companyOf(c.target), "旧公司") << c.what;
    EXPECT_EQ(readOne(c.target, "PRAGMA integrity_check"), "ok");
  }
  // Taken from the finished file, so that the log row and the log text are compared with what is
  // really on disk.
  const int64_t size = static_cast<int64_t>(fs::file_size(cases[0].target));
  EXPECT_EQ(
      sql("SELECT file_path, file_size, backup_time, type, remark FROM backup_log ORDER BY id")[0],
      Json({{"file_path", cases[0].target},
            {"file_size", size},
            {"backup_time", "2026-12-20 15:30:05"},
            {"type", "backup"},
            {"remark", "手动备份"}}));
  // One row for each of the three cases above; the first of them was compared in full.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM backup_log WHERE type = 'backup'"), 3);
  EXPECT_EQ(sql("SELECT value FROM sys_config WHERE key = 'last_backup_time'")[0]["value"],
            "2026-12-20 15:30:05");
  EXPECT_EQ(sql("SELECT module, action, object_id, content FROM sys_log WHERE action = '数据备份' "
                "ORDER BY id")[0],
            Json({{"module", "备份"},
                  {"action", "数据备份"},
                  {"object_id", cases[0].target},
                  {"content", "备份文件 corvanta_backup_20261220_1530.db，大小 " +
                                  std::to_string(size) + " 字节"}}));
  // The list beside the database names them, for when the database itself is lost.
  const std::string listed =
      platform::readFile(platform::joinPath(dataRoot(), "Corvanta/logs/backups.log")).value();
  // An entry is the time, a tab, the path and a line end. Including the line end in the search
  // makes sure that the whole path was written and not just the beginning of a longer one.
  for (const auto& c : cases)
    EXPECT_NE(listed.find("2026-12-20 15:30:05\t" + c.target + "\n"), std::string::npos) << c.what;
  // Nothing but the finished files is left behind.
  EXPECT_EQ(filesIn(out),
            (std::vector<std::string>{"Mine.DB", "corvanta_backup_20261220_1530.db", "fresh"}));
}

// The rules on where a backup may go: not over an existing file, and inside the data folder only
// into the backup folder under a name starting with corvanta_backup_. The refused paths must also
// leave no trace, neither a changed file nor a new folder.
TEST_F(BackupApi, BackupNeverReplacesAFileNorWritesIntoTheDataFolder) {
  setCompany("新数据");
  const std::string data = platform::joinPath(dataRoot(), "Corvanta");
  const std::string taken = dataRoot() + "/old.db";
  writeFile(taken, "an older file that is not a database");
  fs::create_directories(backupDir());
  const std::string safety = backupDir() + "/safety_20261220_153005.db";
  writeFile(safety, "a restore's safety copy");
  const std::string outside = dataRoot() + "/elsewhere";
  fs::create_directories(outside);
  // The link sits outside the data folder but leads to its images folder, so the rule has to look
  // at where a path really ends up and not at how it is spelled.
  const bool linked = makeSymlink(platform::joinPath(data, "images"), outside + "/pictures");
  const std::string kOutsideOnly =
      "不能保存到程序数据目录（默认备份目录中的文件名须以 corvanta_backup_ 开头）";
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  // The safety copy exists already, yet it is the folder rule that answers and not "file exists",
  // so the location is judged before the file is looked for. The automatic backup's name is
  // refused in the backup folder too, since its prefix is corvanta_auto_.
  std::vector<Case> cases = {
      {"an existing file", taken, "文件已存在，请换一个文件名"},
      {"a safety copy", safety, kOutsideOnly},
      {"the data folder itself", data + "/other.db", kOutsideOnly},
      {"a new folder inside it", data + "/made/new.db", kOutsideOnly},
      {"another name in the backup folder", backupDir() + "/mine.db", kOutsideOnly},
      {"an automatic backup's name", backupDir() + "/corvanta_auto_99991231_000000.db",
       kOutsideOnly},
      {"through a link to a folder inside", outside + "/pictures/x.db", kOutsideOnly},
  };
  // Removes the case that goes through the link, which therefore has to stay the last one in the
  // list.
  if (!linked) cases.pop_back();
  for (const auto& c : cases)
    EXPECT_FAIL(post("/backup", {{"path", c.path}}), c.text) << c.what;
  EXPECT_EQ(platform::readFile(taken).value(), "an older file that is not a database");
  EXPECT_EQ(platform::readFile(safety).value(), "a restore's safety copy");
  // The refusal comes before the missing folders of a path are created.
  EXPECT_FALSE(fs::exists(data + "/made"));
  EXPECT_EQ(filesIn(backupDir()), std::vector<std::string>{"safety_20261220_153005.db"});
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM backup_log"), 0);
  // The backup folder takes the name the screen proposes.
  const std::string own = backupDir() + "/corvanta_backup_20261220_1530.db";
  // The same folder that refused mine.db accepts a name with the right prefix, and a second
  // request for that name then falls under the rule against replacing.
  EXPECT_EQ(backupTo(own), own);
  EXPECT_EQ(companyOf(own), "新数据");
  EXPECT_FAIL(post("/backup", {{"path", own}}), "文件已存在，请换一个文件名");
}

// Requests refused before a backup is tried, so neither backup_log nor the system log gets a row.
// Several of them aim at the live database under another name, which is why the test ends by
// checking that it is still whole and writable.
TEST_F(BackupApi, BackupRefusals) {
  // A plain file where the path /plain.txt/sub/b.db needs a folder, so creating the backup folder
  // has to fail.
  const std::string blocker = dataRoot() + "/plain.txt";
  writeFile(blocker, "x");
  const std::string live = dbPath();
  // A server's database has no file to aim at.
  const bool onFile = engine() == Engine::sqlite;
  const bool linked = onFile && makeSymlink(live, dataRoot() + "/link.db");
  // A hard link is a second name for the same file, and following the path does not lead back to
  // the live one. What refuses it is the rule against replacing an existing file, as the expected
  // text shows.
  if (onFile) fs::create_hard_link(live, dataRoot() + "/hard.db");
  // A folder with something in it whose name ends in .db. It must be treated as a taken name, not
  // as a folder to save into, and its content has to survive.
  fs::create_directories(dataRoot() + "/taken.db/inside");
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  std::vector<Case> cases = {
      {"not JSON", "{", "参数格式不正确"},
      {"a number for the path", R"({"path":1})", "参数格式不正确"},
      {"blank path", R"({"path":"  "})", "请选择备份文件保存位置"},
      {"folder under a file", Json({{"path", blocker + "/sub/b.db"}}).dump(),
       "备份目录不可用：" + platform::fileErrorText(platform::FileError::NotADirectory)},
      {"the live file", Json({{"path", live}}).dump(),
       "不能保存到程序数据目录（默认备份目录中的文件名须以 corvanta_backup_ 开头）"},
      {"a link to the live file", Json({{"path", dataRoot() + "/link.db"}}).dump(),
       "不能保存到程序数据目录（默认备份目录中的文件名须以 corvanta_backup_ 开头）"},
      {"a hard link to it", Json({{"path", dataRoot() + "/hard.db"}}).dump(),
       "文件已存在，请换一个文件名"},
      {"a folder named like a file", Json({{"path", dataRoot() + "/taken.db"}}).dump(),
       "文件已存在，请换一个文件名"},
  };
  // The cases are picked out by the file name in their request body, so the names link.db and
  // hard.db must not turn up in the body of another case.
  if (!linked)
    std::erase_if(cases, [](const Case& c) { return c.body.find("link.db") != c.body.npos; });
  if (!onFile)
    std::erase_if(cases, [&](const Case& c) {
      return c.body.find(live) != c.body.npos || c.body.find("hard.db") != c.body.npos;
    });
  setCompany("仍在");
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/backup", c.body), c.text) << c.what;
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM backup_log"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '备份失败'"), 0)
      << "refused before a backup was tried";
  // The live database is whole and goes on taking writes that stay.
  setCompany("之后");
  // Opens the database anew, so the name is read from what was stored and not from something the
  // running program still remembers.
  restart();
  EXPECT_EQ(liveCompany(), "之后");
  EXPECT_TRUE(fs::exists(dataRoot() + "/taken.db/inside"));
  // Listed in the byte order that filesIn gives, hence the capital first. The two links are taken
  // out again where the set-up could not make them.
  std::vector<std::string> left = {"Corvanta", "hard.db", "link.db", "plain.txt", "taken.db"};
  if (!linked) std::erase(left, "link.db");
  if (!onFile) std::erase(left, "hard.db");
  EXPECT_EQ(filesIn(dataRoot()), left) << "no partial file is left";
}

// Works on the storage class directly, without the API, to reach two states in which it must
// refuse by itself: a target that belongs to the live database, and a database that is already
// closed.
TEST(BackupStorage, BackupToRefusesTheJournalFilesAndAClosedDatabase) {
  testing::TempDir dir;
  const std::string live = dir.path() + "/c.db";
  auto m = Manager::Open(live);
  ASSERT_TRUE(m);
  // SQLite keeps these two files beside a database in WAL mode. Overwriting either would harm the
  // live data just as overwriting the database file would.
  for (const char* suffix : {"-wal", "-shm"}) {
    auto r = (*m)->BackupTo(live + suffix);
    ASSERT_FALSE(r) << suffix;
    EXPECT_EQ(r.error().msg, "备份文件已存在且无法覆盖: 目标是当前正在使用的数据库文件");
  }
  EXPECT_TRUE((*m)->DB().exec("INSERT INTO base_product(name) VALUES('kept')"));
  // Closed in the middle of the test on purpose: the next backup has to answer with an error
  // instead of using a closed connection, and the plain reader below then finds the inserted row
  // in the file.
  ASSERT_TRUE((*m)->Close());
  auto r = (*m)->BackupTo(dir.path() + "/b.db");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "数据库尚未就绪");
  EXPECT_EQ(readOne(live, "SELECT name FROM base_product"), "kept");
}

// The history keeps rows for files that were moved or changed later, so existence and current size
// are looked up when the list is asked for, beside the size recorded at backup time.
TEST_F(BackupApi, ListShowsWhetherTheFilesAreStillThere) {
  const std::string kept = backupTo(dataRoot() + "/kept.db");
  const std::string moved = backupTo(dataRoot() + "/moved.db");
  // Moved outside the program, so the recorded path no longer leads to a file. Such a row stays in
  // the list with exists false and has no current_size at all.
  fs::rename(moved, dataRoot() + "/elsewhere.db");
  writeFile(kept, "grown since"); // the present size, not the recorded one
  const Json list = okData(get("/backups"))["list"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["file_path"], moved) << "newest first";
  EXPECT_EQ(list[0]["exists"], false);
  EXPECT_FALSE(list[0].contains("current_size"));
  EXPECT_EQ(list[1]["file_path"], kept);
  EXPECT_EQ(list[1]["exists"], true);
  EXPECT_EQ(list[1]["current_size"], 11);
  EXPECT_GT(list[1]["file_size"].get<int64_t>(), 11);
  for (const char* key : {"id", "file_path", "file_size", "backup_time", "type", "remark"})
    EXPECT_TRUE(list[1].contains(key)) << key;
}

// One case for each check of the inspection, from the request itself through opening the file to
// its tables. The refusal of a missing file carries the system's reason, the others a fixed text.
TEST_F(BackupApi, InspectRefusals) {
  const std::string dir = dataRoot();
  writeFile(dir + "/text.db", "just some text that is long enough");
  // Thirteen bytes that match the beginning of the 16-byte text at the start of every SQLite file,
  // so only a check of the full length refuses it.
  writeFile(dir + "/short.db", std::string("SQLite format", 13));
  // Five real tables and a view under the name of the sixth. A check by name alone would accept
  // this file.
  writeSql(dir + "/no_items.db",
           "CREATE TABLE base_product(id); CREATE TABLE base_sku(id); "
           "CREATE TABLE live_session(id); CREATE TABLE live_order(id); "
           "CREATE TABLE sys_config(id); CREATE VIEW live_order_item AS SELECT 1;");
  // This file lacks every required table, and the expected refusal names base_product, so the
  // check stops at the first one missing.
  writeSql(dir + "/nothing.db", "CREATE TABLE other(id)");
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"not JSON", "{", "请选择备份文件"},
      {"blank", R"({"path":" "})", "请选择备份文件"},
      {"missing file", Json({{"path", dir + "/none.db"}}).dump(),
       "无法读取备份文件: open " + dir +
           "/none.db: " + platform::fileErrorText(platform::FileError::NotFound)},
      {"a text file", Json({{"path", dir + "/text.db"}}).dump(),
       "文件不是有效的 SQLite 数据库备份"},
      {"shorter than a header", Json({{"path", dir + "/short.db"}}).dump(),
       "文件不是有效的 SQLite 数据库备份"},
      // Only a plain file is opened, on every system.
      {"a folder", Json({{"path", dir}}).dump(), "文件不是有效的 SQLite 数据库备份"},
      {"a view is not a table", Json({{"path", dir + "/no_items.db"}}).dump(),
       "备份文件缺少数据表 live_order_item，无法恢复"},
      {"the first missing table is named", Json({{"path", dir + "/nothing.db"}}).dump(),
       "备份文件缺少数据表 base_product，无法恢复"},
  };
  // Sent as raw text because one of the bodies is not valid JSON.
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/backup/inspect", c.body), c.text) << c.what;
  // Inspecting must leave nothing beside the file, which may lie in a folder the user cares about.
  EXPECT_FALSE(fs::exists(dir + "/no_items.db-wal"));
}

// Checks the counts shown before a restore. They are of rows in the file, not of what the screens
// would list, so a soft-deleted product counts as well.
TEST_F(BackupApi, InspectCountsEveryRow) {
  // Gives each counter a different expected value where it can: three products, one of them marked
  // deleted and sharing the code P1, four orders and one customer. Two counters swapped by mistake
  // would then show.
  writeSql(dbPath(), R"(
    INSERT INTO base_product(code, name) VALUES('P1', 'a'), ('P2', 'b');
    INSERT INTO base_product(code, name, deleted) VALUES('P1', 'gone', 1);
    INSERT INTO live_order(order_no) VALUES('O1'), ('O2'), ('O3'), ('O4');
    INSERT INTO base_customer(nickname) VALUES('c');)");
  const std::string file = backupTo(dataRoot() + "/counted.db");
  const Json info = okData(post("/backup/inspect", {{"path", " " + file + " "}}));
  EXPECT_EQ(info["path"], file);
  EXPECT_EQ(info["file_size"], static_cast<int64_t>(fs::file_size(file)));
  EXPECT_EQ(info["order_count"], 4);
  EXPECT_EQ(info["product_count"], 3) << "soft-deleted rows count";
  EXPECT_EQ(info["customer_count"], 1);
  EXPECT_EQ(info["session_count"], 1) << "the system session";
  EXPECT_TRUE(std::regex_match(toStr(info["backup_time"]),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  // Without the customer table the file still passes, with no customers.
  const std::string bare = dataRoot() + "/bare.db";
  fs::copy_file(file, bare);
  // Three of the four orders go as well, so the count of 1 below proves that the numbers are read
  // from this file and not from the live database.
  writeOlderSql(bare, "DROP TABLE base_customer; DELETE FROM live_order WHERE order_no <> 'O1'");
  const Json bareInfo = okData(post("/backup/inspect", {{"path", bare}}));
  EXPECT_EQ(bareInfo["customer_count"], 0);
  EXPECT_EQ(bareInfo["order_count"], 1);
}

// The whole path of a restore that succeeds: the rows are replaced, the previous data is kept as a
// safety copy, the history and the log are continued in the restored database, and it all lasts
// through a restart.
TEST_F(BackupApi, RestoreBringsBackTheBackup) {
  clock::setFixedNow("2026-12-20 15:30:05");
  setCompany("旧公司");
  const std::string first = backupTo(dataRoot() + "/first.db");
  const std::string second = backupTo(dataRoot() + "/second.db"); // holds the row of `first`
  setCompany("新公司");
  // Made after both backups, so the count of 0 products below shows that a restore replaces the
  // live rows instead of merging into them.
  writeSql(dbPath(), "INSERT INTO base_product(name) VALUES('after the backup')");

  EXPECT_EQ(okData(post("/backup/restore", {{"path", " " + second + " "}})),
            Json::parse(R"({"message":"数据恢复成功，请重启软件使全部数据生效"})"));
  EXPECT_EQ(liveCompany(), "旧公司");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_product"), 0);
  // The program names its own files with the system's separators.
  const std::string safety =
      std::filesystem::path(backupDir() + "/safety_20261220_153005.db").make_preferred().string();
  // The history comes from the restored file and is then continued. The file holds the row of the
  // first backup but not its own, because a backup is recorded only after its data was read. The
  // safety copy and the restore are added afterwards, which makes three rows, and the restore's
  // row has size 0.
  EXPECT_EQ(sql("SELECT file_path, file_size, type, remark FROM backup_log ORDER BY id"),
            Json::array({{{"file_path", first},
                          {"file_size", static_cast<int64_t>(fs::file_size(first))},
                          {"type", "backup"},
                          {"remark", "手动备份"}},
                         {{"file_path", safety},
                          {"file_size", static_cast<int64_t>(fs::file_size(safety))},
                          {"type", "safety"},
                          {"remark", "恢复前安全备份"}},
                         {{"file_path", second},
                          {"file_size", 0},
                          {"type", "restore"},
                          {"remark", "从备份文件恢复"}}}));
  EXPECT_EQ(sql("SELECT object_id, content FROM sys_log WHERE action = '数据恢复'"),
            Json::array({{{"object_id", second},
                          {"content", "已从备份文件恢复数据，恢复前已自动生成安全备份"}}}));
  // The safety copy holds what was there before.
  EXPECT_EQ(filesIn(backupDir()), std::vector<std::string>{"safety_20261220_153005.db"});
  EXPECT_EQ(companyOf(backupDir() + "/safety_20261220_153005.db"), "新公司");
  // A second restore in the same second keeps the first safety copy.
  okData(post("/backup/restore", {{"path", first}}));
  // The clock stands still, so both restores want the same name, and the second safety copy takes
  // the suffix _2 instead of replacing the first.
  EXPECT_EQ(filesIn(backupDir()),
            (std::vector<std::string>{"safety_20261220_153005.db", "safety_20261220_153005_2.db"}));
  EXPECT_EQ(companyOf(backupDir() + "/safety_20261220_153005.db"), "新公司");
  // The restored data is what the program finds after a restart.
  setCompany("恢复后");
  restart();
  EXPECT_EQ(liveCompany(), "恢复后");
}

// Two tables that an older backup does not have. A current backup has to carry their rows, while
// restoring one without them must leave both tables present and empty.
TEST_F(BackupApi, ExchangesTravelWithABackupAndAnOlderOneRestoresWithNone) {
  writeSql(dbPath(),
           "INSERT INTO after_sale_exchange(after_sale_id, mode, sku_id, qty, "
           "price_difference) VALUES(3, '先换后退', 5, 1, -200);"
           "INSERT INTO order_replacement(order_id, after_sale_id, original_order_id, seq) "
           "VALUES(9, 3, 4, 1)");
  const std::string current = backupTo(dataRoot() + "/current.db");
  const std::string older = backupTo(dataRoot() + "/older.db");
  writeOlderSql(older, "DROP TABLE after_sale_exchange; DROP TABLE order_replacement");
  // Empties the live tables first, so rows found after the restore can only have come from the
  // backup.
  writeSql(dbPath(), "DELETE FROM after_sale_exchange; DELETE FROM order_replacement");

  okData(post("/backup/restore", {{"path", current}}));
  EXPECT_EQ(sql("SELECT after_sale_id, mode, price_difference FROM after_sale_exchange"),
            Json::parse(R"([{"after_sale_id":3,"mode":"先换后退","price_difference":-200}])"));
  EXPECT_EQ(sql("SELECT order_id, original_order_id, seq FROM order_replacement"),
            Json::parse(R"([{"order_id":9,"original_order_id":4,"seq":1}])"));

  // The restore before this one filled both tables again, so the zeros below show that rows
  // missing from the backup are cleared and not left over.
  okData(post("/backup/restore", {{"path", older}}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM after_sale_exchange"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM order_replacement"), 0);
  // The after-sales list must still answer when the tables came from no backup.
  okData(get("/aftersales"));
}

// The same two-way check for session_cost and ship_cost, followed by a profit query and a new cost
// entry, which have to work on tables that the restore left empty.
TEST_F(BackupApi, SessionCostsTravelWithABackupAndAnOlderOneRestoresWithNone) {
  okData(post("/sessions/1/costs", {{"kind", "投流"}, {"amount", 5000}}));
  writeSql(dbPath(), "INSERT INTO ship_cost(ship_id, order_id, cost) VALUES(7, 1, 800)");
  const std::string current = backupTo(dataRoot() + "/current.db");
  const std::string older = backupTo(dataRoot() + "/older.db");
  writeOlderSql(older, "DROP TABLE session_cost; DROP TABLE ship_cost");
  writeSql(dbPath(), "DELETE FROM session_cost; DELETE FROM ship_cost");

  okData(post("/backup/restore", {{"path", current}}));
  EXPECT_EQ(sql("SELECT session_id, kind, amount FROM session_cost"),
            Json::parse(R"([{"session_id":1,"kind":"投流","amount":5000}])"));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost WHERE cost = 800"), 1);

  okData(post("/backup/restore", {{"path", older}}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM session_cost"), 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM ship_cost"), 0);
  EXPECT_EQ(okData(get("/sessions/1/profit"))["session_costs"], 0);
  okData(post("/sessions/1/costs", {{"kind", "场地"}, {"amount", 100}}));
}

// Restores refused during the checks. None may write a safety copy or a history row, and the live
// data has to stay as it was.
TEST_F(BackupApi, RestoreRefusalsChangeNothing) {
  writeFile(dataRoot() + "/text.db", "not a database, not at all");
  // The file name corvanta.db is 11 characters long, so replacing the last 11 changes only its
  // letter case. The expected refusal is the same on every system, even where no file exists under
  // the capital spelling.
  std::string upper = dbPath();
  upper.replace(upper.size() - 11, 11, "CORVANTA.DB");
  // A server's database has no file to name.
  const bool onFile = engine() == Engine::sqlite;
  const bool linked = onFile && makeSymlink(dbPath(), dataRoot() + "/link.db");
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  std::vector<Case> cases = {
      {"not JSON", "{", "请选择备份文件"},
      {"blank", R"({"path":""})", "请选择备份文件"},
      {"the live file", Json({{"path", dbPath()}}).dump(),
       "不能使用当前正在使用的数据库文件进行恢复"},
      {"in other letter case", Json({{"path", upper}}).dump(),
       "不能使用当前正在使用的数据库文件进行恢复"},
      {"through a link", Json({{"path", dataRoot() + "/link.db"}}).dump(),
       "不能使用当前正在使用的数据库文件进行恢复"},
      {"not a database", Json({{"path", dataRoot() + "/text.db"}}).dump(),
       "文件不是有效的 SQLite 数据库备份"},
  };
  if (!linked)
    std::erase_if(cases, [](const Case& c) { return c.body.find("link.db") != c.body.npos; });
  // Without a database file the cases that name the live one mean nothing. They are found by their
  // expected text, which they share.
  if (!onFile)
    std::erase_if(cases, [](const Case& c) { return c.text.starts_with("不能使用当前"); });
  setCompany("原样");
  for (const auto& c : cases)
    EXPECT_FAIL(postRaw("/backup/restore", c.body), c.text) << c.what;
  EXPECT_EQ(liveCompany(), "原样");
  EXPECT_TRUE(!fs::exists(backupDir()) || filesIn(backupDir()).empty())
      << "no safety copy was needed";
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM backup_log"), 0);
  // A failed restore is logged once a file was named, so the first two cases leave no row. With
  // all six cases that makes four rows, and with a server's database three cases leave one.
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '数据恢复失败'"),
            static_cast<int64_t>(cases.size()) - 2);
}

// Restores with faults injected: whatever happens, the live database holds either all of the
// old data or all of the backup, and the safety copy exists before the live file is touched.
class BackupRestoreFaults : public BackupApi {
protected:
  // Leaves the backup and the live database with different company names, so each test can tell
  // from one value whether the old data or the restored data is in place.
  void SetUp() override {
    BackupApi::SetUp();
    setCompany("备份里的");
    backup_ = backupTo(dataRoot() + "/good.db");
    setCompany("现在的");
  }
  // The one safety copy, checked from inside the restore.
  std::string safetyCompany() {
    // Counts every file in the backup folder, unfinished ones too, and answers "<0 copies>" or "<2
    // copies>" when there is not exactly one. A test can so check for the absence of a safety copy
    // with the same call.
    const auto names = filesIn(backupDir());
    return names.size() == 1 ? companyOf(backupDir() + "/" + names[0])
                             : "<" + std::to_string(names.size()) + " copies>";
  }
  // Path of the good backup, holding the company name that was set first.
  std::string backup_;
};

// The first copied step fails and the later ones would succeed. The restore must give up all the
// same, keep the old data, remove its temporary file and record the failure in the live database.
TEST_F(BackupRestoreFaults, ACopyFailingHalfWayIsRolledBack) {
  int calls = 0;
  std::string safetyDuringCopy;
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    // The count goes up only at "copy", because the test on the left ends the condition at the
    // other points. Only the first such step fails, so a restore that ignored the error could run
    // to its end and be noticed.
    if (point != "copy" || ++calls > 1) return {};
    safetyDuringCopy = safetyCompany();
    return failure("write: No space left on device");
  });
  EXPECT_FAIL(post("/backup/restore", {{"path", backup_}}),
              "恢复失败，已回滚到恢复前数据: write: No space left on device");
  EXPECT_EQ(safetyDuringCopy, "<0 copies>") << "the live file is not touched while rows are copied";
  EXPECT_EQ(liveCompany(), "现在的");
  // The rows are gathered in a file beside the live one, which has to be gone after a failure as
  // well.
  EXPECT_FALSE(fs::exists(dbPath() + ".restore_tmp"));
  EXPECT_EQ(
      sql("SELECT object_id, content FROM sys_log WHERE action = '数据恢复失败'"),
      Json::array({{{"object_id", backup_},
                    {"content", "恢复失败，已回滚到恢复前数据: write: No space left on device"}}}));
  // The reopened database takes writes, and they last.
  setCompany("继续用");
  restart();
  EXPECT_EQ(liveCompany(), "继续用");
}

// The file passes inspection and is then missing when its rows are to be read. The restore must
// check again when it opens the file, and since that comes before the safety copy none has been
// written.
TEST_F(BackupRestoreFaults, ABackupThatDisappearsAfterInspection) {
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    if (point == "inspected") fs::remove(backup_);
    return {};
  });
  EXPECT_FAIL(post("/backup/restore", {{"path", backup_}}),
              "恢复失败，已回滚到恢复前数据: open " + platform::absolutePath(backup_).value() +
                  ": " + platform::fileErrorText(platform::FileError::NotFound));
  EXPECT_EQ(liveCompany(), "现在的");
  EXPECT_EQ(safetyCompany(), "<0 copies>");
}

// Holds the restore to its promise under load: a write answered with success is either in the
// safety copy or in the restored database, not in neither and not in both.
TEST_F(BackupRestoreFaults, ARestoreWhileOthersWrite) {
  // Two writers add accounts, each in one statement, before, during and after the restore.
  // Every account they were told was created must be in exactly one place: the safety copy
  // (written before the swap) or the restored database (written after it).
  const httplib::Headers token{{"X-Token", login("admin", "580917")}};
  std::atomic<bool> stop{false};
  // One list for each writer, touched only by that thread until it is joined. The main thread
  // watches the atomic counters instead, as reading a vector while it grows would be a data race.
  std::vector<std::vector<std::string>> created(2);
  std::atomic<size_t> createdCount[2] = {0, 0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      httplib::Client c("127.0.0.1", port());
      c.set_read_timeout(120, 0); // requests queue for the one connection; allow a loaded machine
      // The number goes up after a failed request too, so a name is not sent twice and no account
      // can fail merely because its name is taken. A request under way when stop is set still has
      // its answer counted.
      for (int i = 0; !stop; ++i) {
        const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        auto res =
            c.Post("/api/users", token, Json({{"username", name}, {"password", "secret1"}}).dump(),
                   "application/json");
        // Only an answer with code 0 counts as created. A lost connection or a refusal promises
        // nothing, so such a name is not looked for later.
        if (res && Json::parse(res->body).value("code", -1) == 0) {
          created[w].push_back(name);
          ++createdCount[w];
        }
      }
    });
  }
  const auto eachWriterCreated = [&](std::array<size_t, 2> from) {
    return pollUntil([&] { return createdCount[0] > from[0] && createdCount[1] > from[1]; });
  };
  // Between the safety copy and the swap, where a write would fall into neither, the restore
  // goes on once both writers have a request in (besides the restore's own).
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    // A writer has one request open at a time. More than two unanswered therefore means the
    // restore's own and one from each writer, so both are waiting at the moment when a write could
    // get lost.
    if (point == "safety-copied") {
      EXPECT_TRUE(pollUntil([&] { return apiLoad().unanswered > 2; }));
    }
    return {};
  });
  // Both writers must have succeeded before the restore begins, otherwise the safety copy might
  // hold none of their accounts and the check would prove nothing.
  EXPECT_TRUE(eachWriterCreated({0, 0}));
  const Json answer = post("/backup/restore", {{"path", backup_}});
  // The counters are read anew once the restore has answered, so this waits for one further
  // account from each writer, written to the restored database.
  EXPECT_TRUE(eachWriterCreated({createdCount[0], createdCount[1]}));
  stop = true;
  // Joined before the answer is judged and the lists are read: a thread still running could change
  // its list, and a std::thread destroyed without a join ends the whole process.
  for (auto& t : writers)
    t.join();
  okData(answer);

  const auto names = filesIn(backupDir());
  ASSERT_EQ(names.size(), 1u);
  const std::string safety = backupDir() + "/" + names[0];
  std::set<std::string> before, after;
  for (const auto& row : sql("SELECT username FROM sys_user WHERE username LIKE 'w%'"))
    after.insert(toStr(row["username"]));
  // Reads the safety copy directly because readOne returns only one row, and all the writers'
  // names are needed here.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(safety.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT username FROM sys_user WHERE username LIKE 'w%'", -1, &stmt,
                     nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    before.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  // The two sets and the lists are compared three ways: each acknowledged name is found somewhere,
  // none is in both places, and the sums agree. The last also catches an account that was stored
  // although its writer was not told so. With 5 names before and 7 after, exactly 12 must have
  // been acknowledged.
  size_t acknowledged = 0;
  for (const auto& list : created) {
    acknowledged += list.size();
    for (const auto& name : list)
      EXPECT_NE(before.count(name) + after.count(name), 0u) << name << " was lost";
  }
  for (const auto& name : before)
    EXPECT_EQ(after.count(name), 0u) << name << " is in both";
  EXPECT_GT(before.size(), 0u) << "writes happened before the restore";
  EXPECT_GT(after.size(), 0u) << "and after it";
  EXPECT_EQ(before.size() + after.size(), acknowledged);
  EXPECT_EQ(liveCompany(), "备份里的");
  EXPECT_EQ(companyOf(safety), "现在的");
}

// Backups the inspection must refuse although their header and table names look right.
class BackupCandidates : public BackupApi {
protected:
  // Three thousand products make the file large enough for its middle to be filled with rows,
  // which damaged() relies on, and give a count that shows at once whether the live data was
  // touched.
  void SetUp() override {
    BackupApi::SetUp();
    std::string products = "INSERT INTO base_product(code, name) VALUES";
    for (int i = 0; i < 3000; ++i)
      products += (i ? ",('P" : "('P") + std::to_string(i) + "', '一件有名字的商品')";
    writeSql(dbPath(), products);
    good_ = backupTo(dataRoot() + "/good.db");
  }
  // A copy of the good backup under `name`, changed by `script`.
  std::string variant(const std::string& name, const std::string& script) {
    // The path must be new, as copying onto an existing file throws; each variant within a test
    // therefore needs its own name. The good backup itself stays unchanged.
    const std::string path = dataRoot() + "/" + name;
    fs::copy_file(good_, path);
    writeOlderSql(path, script);
    return path;
  }
  // Opened for reading and writing, which overwrites in place and neither empties the file nor
  // changes its length. The 12288 bytes from the middle on cover at least two whole pages of 4096,
  // wherever they begin, while the header and the table names at the start stay readable.
  std::string damaged() {
    const std::string path = dataRoot() + "/damaged.db";
    fs::copy_file(good_, path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
    f << std::string(3 * 4096, 'x');
    return path;
  }
  // The intact backup that the variants are copied from.
  std::string good_;
};

TEST_F(BackupCandidates, DamagedOlderAndForeignFilesAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  // The last case drops two indexes first, because SQLite will not drop a column that an index
  // uses. The expected text still has to name the missing column and not an index that could not
  // be built.
  std::vector<Case> cases = {
      {"pages in the middle overwritten", damaged(), "备份文件已损坏"},
      {"a column missing", variant("no_sample.db", "ALTER TABLE live_order DROP COLUMN is_sample"),
       "备份文件结构与当前版本不兼容：缺少 live_order.is_sample"},
      {"an older layout the migration cannot index",
       variant("older.db", "DROP INDEX idx_order_customer; DROP INDEX idx_order_time_sums; "
                           "ALTER TABLE live_order DROP COLUMN customer_id"),
       "备份文件结构与当前版本不兼容：缺少 live_order.customer_id"},
  };
  // Reading a named pipe would wait for a writer forever.
  if (const std::string pipe = dataRoot() + "/pipe.db"; platform::makeNamedPipe(pipe))
    cases.push_back({"a named pipe", pipe, "文件不是有效的 SQLite 数据库备份"});
  setCompany("原样");
  // Inspection and restore are asked about the same file and must give the same reason, so a
  // restore cannot get past a check by skipping the inspection.
  for (const auto& c : cases) {
    EXPECT_FAIL(post("/backup/inspect", {{"path", c.path}}), c.text) << c.what;
    EXPECT_FAIL(post("/backup/restore", {{"path", c.path}}), c.text) << c.what;
  }
  EXPECT_EQ(liveCompany(), "原样");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_product"), 3000);
  // With a server's database there is no file whose pages could be checked.
  if (engine() == Engine::sqlite) {
    EXPECT_EQ(readOne(dbPath(), "PRAGMA integrity_check"), "ok");
  }
  EXPECT_TRUE(filesIn(backupDir()).empty()) << "refused before the safety copy";
  // A table the program would create itself does not make a backup unusable.
  const std::string noCustomers = variant("no_customers.db", "DROP TABLE base_customer");
  okData(post("/backup/restore", {{"path", noCustomers}}));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_customer"), 0);
}

// A restore takes over rows and not structure. The file gets a trigger, a view, an index, a
// rebuilt table and false derived data; it has to be accepted, and of these only the ordinary rows
// may arrive.
TEST_F(BackupCandidates, ARestoreKeepsNoneOfTheBackupsOwnSchemaObjects) {
  writeSql(dbPath(), "INSERT INTO live_order(order_no, buyer_nickname) VALUES('O1', '真买家')");
  const std::string planted = dataRoot() + "/planted.db";
  fs::copy_file(backupTo(dataRoot() + "/source.db"), planted);
  // Each object would show if it were kept. The trigger stops every new order, the rebuilt
  // sys_config demands a value in a column the program does not fill, the total says 999 where
  // there is one order, and the search text finds that order under a buyer it does not have.
  writeSql(planted, R"(
    CREATE TRIGGER evil BEFORE INSERT ON live_order BEGIN SELECT RAISE(ABORT, 'evil trigger'); END;
    CREATE VIEW evil_view AS SELECT 1;
    CREATE INDEX evil_index ON live_order(remark);
    CREATE TABLE config_rebuilt(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '',
                                extra TEXT NOT NULL);
    INSERT INTO config_rebuilt SELECT key, value, 'x' FROM sys_config;
    DROP TABLE sys_config;
    ALTER TABLE config_rebuilt RENAME TO sys_config;
    UPDATE list_total SET total = 999;
    INSERT INTO order_search(rowid, buyer_nickname, phone, order_no)
    SELECT id, 'planted', '', '' FROM live_order WHERE order_no = 'O1';)");
  okData(post("/backup/inspect", {{"path", planted}}));
  okData(post("/backup/restore", {{"path", planted}}));
  if (engine() == Engine::sqlite) {
    EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sqlite_master WHERE name LIKE 'evil%'"), 0);
    EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM pragma_table_info('sys_config') WHERE name = 'extra'"),
              0);
  } else {
    // pg_class lists the view and the index but no triggers. A trigger carried along would show in
    // the insert at the end of the test, which it would stop.
    EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM pg_class WHERE relname LIKE 'evil%'"), 0);
    EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM information_schema.columns WHERE table_name = "
                     "'sys_config' AND column_name = 'extra'"),
              0);
  }
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_product"), 3000) << "the rows came along";
  // The derived tables are built from the rows, not taken from the file.
  EXPECT_EQ(sqlInt("SELECT total FROM list_total WHERE list = 'orders'"), 1);
  EXPECT_EQ(okData(get("/orders?buyer=planted"))["total"], 0);
  // The buyer is the real nickname from the order row in percent encoding, so the search text must
  // have been built from the rows as well.
  EXPECT_EQ(okData(get("/orders?buyer=%E7%9C%9F%E4%B9%B0%E5%AE%B6"))["total"], 1);
  // Writes go on, also after a restart.
  setCompany("恢复后");
  restart();
  // An insert into the very table the file's trigger guarded, made after a restart so that the
  // stored schema is the one tested.
  writeSql(dbPath(), "INSERT INTO live_order(order_no) VALUES('O2')");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM live_order WHERE order_no = 'O2'"), 1);
  EXPECT_EQ(liveCompany(), "恢复后");
}

// Files with the right tables and columns whose rows break a rule of the program's own schema. The
// rows are put into tables the program defines, so the database reports the broken rule there,
// before a safety copy is made.
TEST_F(BackupCandidates, RowsThatDoNotFitTheProgramsColumnsAreRefused) {
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  // The first file rebuilds sys_config without NOT NULL and fills it with nulls. The second drops
  // the unique index and doubles each account, and its text says that creating the tables failed,
  // because the rule is an index of its own.
  const Case cases[] = {
      {"a null where the program allows none", variant("null_value.db", R"(
         CREATE TABLE loose(key TEXT PRIMARY KEY, value TEXT);
         INSERT INTO loose SELECT key, NULL FROM sys_config;
         DROP TABLE sys_config;
         ALTER TABLE loose RENAME TO sys_config;)"),
       "备份文件结构与当前版本不兼容：NOT NULL constraint failed: sys_config.value"},
      {"two accounts of one name",
       variant("twice.db", "DROP INDEX uk_user_username; "
                           "INSERT INTO sys_user(username) SELECT username FROM sys_user"),
       "备份文件结构与当前版本不兼容：建表失败: UNIQUE constraint failed: sys_user.username"},
  };
  setCompany("原样");
  for (const auto& c : cases)
    EXPECT_FAIL(post("/backup/restore", {{"path", c.path}}), c.text) << c.what;
  EXPECT_EQ(liveCompany(), "原样");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM base_product"), 3000);
  EXPECT_TRUE(filesIn(backupDir()).empty()) << "refused before the safety copy";
  EXPECT_FALSE(fs::exists(dbPath() + ".restore_tmp"));
}

// Two sides of running at the same time: backup and restore shut each other out and answer at once
// instead of queueing, while ordinary writes are not held up by a backup that is reading.
TEST_F(BackupRestoreFaults, OneBackupAtATimeAndWritersGoOnWhileOneIsRead) {
  // While a restore holds the snapshot, a second backup or restore is refused at once.
  const httplib::Headers token{{"X-Token", login("admin", "580917")}};
  Json duringRestore, restoreDuringRestore;
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    // Both requests are sent from inside the restore and must be refused early. If the inner
    // restore went ahead it would come to "inspected" itself and call this probe again.
    if (point != "inspected") return {};
    httplib::Client c("127.0.0.1", port());
    auto res = c.Post("/api/backup", token, Json({{"path", dataRoot() + "/b.db"}}).dump(),
                      "application/json");
    // Only stored here and checked after the outer restore has answered. Without a response the
    // value stays null and the check below fails.
    if (res) duringRestore = Json::parse(res->body);
    res =
        c.Post("/api/backup/restore", token, Json({{"path", backup_}}).dump(), "application/json");
    if (res) restoreDuringRestore = Json::parse(res->body);
    return {};
  });
  okData(post("/backup/restore", {{"path", backup_}}));
  EXPECT_FAIL(duringRestore, "已有备份正在生成，请稍后");
  EXPECT_FAIL(restoreDuringRestore, "已有备份正在生成，请稍后");
  EXPECT_FALSE(fs::exists(dataRoot() + "/b.db"));

  // A write made while a backup reads its snapshot is answered at once, and the backup holds
  // the data from before it.
  setCompany("备份时");
  Json written;
  // Replaces the first probe, as only one is set at a time. The write happens when the backup
  // already has its snapshot, so the copy must show the name from before and the live database the
  // new one.
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    if (point != "snapshot") return {};
    httplib::Client c("127.0.0.1", port());
    // The backup waits in this probe for the answer, so a write that waited for the backup in turn
    // would hang both. The limit of five seconds ends that and turns it into a failed check.
    c.set_read_timeout(5, 0);
    auto res = c.Put("/api/config", token, Json({{"company_name", "备份中写入"}}).dump(),
                     "application/json");
    if (res) written = Json::parse(res->body);
    return {};
  });
  const std::string copy = backupTo(dataRoot() + "/during.db");
  EXPECT_EQ(written.value("code", -1), 0) << written.dump();
  EXPECT_EQ(companyOf(copy), "备份时");
  EXPECT_EQ(liveCompany(), "备份中写入");
}

// A download counts as a backup for the reminder and the history although the program does not
// know where the browser saved it. The earlier backup on 1 December makes sure that the time is
// moved on and not merely set once.
TEST_F(BackupApi, ABrowserDownloadCountsAsTheLastBackup) {
  clock::setFixedNow("2026-12-01 10:00:00");
  backupTo(dataRoot() + "/earlier.db");
  clock::setFixedNow("2026-12-20 15:30:05");
  const auto res = client().Post("/api/backup/download", {{"X-Token", login("admin", "580917")}},
                                 "{}", "application/json");
  ASSERT_TRUE(res && res->status == 200);
  EXPECT_EQ(okData(get("/system/info"))["last_backup_time"], "2026-12-20 15:30:05");
  // The newest entry comes first, so this is the download and not the earlier file.
  const Json row = okData(get("/backups"))["list"][0];
  EXPECT_EQ(row["type"], "download");
  EXPECT_EQ(row["file_path"], "corvanta_backup_20261220_1530.db");
  EXPECT_EQ(row["exists"], false) << "the name alone says nothing of where the file went";
  EXPECT_EQ(okData(get("/backup/status")), Json({{"auto_running", false}}));
  clock::setFixedNow(std::nullopt);
}

// Stopping a backup in the middle, as when the program exits: the unfinished file is removed,
// later backups are refused with a text of their own, and the database goes on working.
TEST(BackupStorage, AStoppedBackupLeavesNothingAndLaterOnesAreRefused) {
  testing::TempDir dir;
  auto m = Manager::Open(dir.path() + "/c.db");
  ASSERT_TRUE(m);
  std::string products = "INSERT INTO base_product(code, name) VALUES";
  for (int i = 0; i < 2000; ++i)
    products += (i ? ",('P" : "('P") + std::to_string(i) + "', '商品')";
  ASSERT_TRUE((*m)->DB().exec(products));
  // Shutdown asks while the snapshot is being read.
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    if (point == "snapshot") (*m)->interruptBackups();
    return {};
  });
  const auto stopped = (*m)->BackupTo(dir.path() + "/out/b.db");
  // There is no fixture here to clear the probe, so it is done before the first assertion that can
  // leave the test. The lambda refers to m, which does not outlive it.
  setRestoreProbe(nullptr);
  ASSERT_FALSE(stopped);
  // Only the start of the text is compared, since the reason after it comes from the interrupted
  // step and is not fixed here.
  EXPECT_EQ(stopped.error().msg.rfind("生成备份文件失败: ", 0), 0u) << stopped.error().msg;
  // The backup created the folder out for itself; the folder stays, and only the unfinished file
  // must be gone.
  EXPECT_EQ(filesIn(dir.path() + "/out"), std::vector<std::string>{}) << "no unfinished file";
  (*m)->stopBackups(); // returns at once: nothing runs
  const auto later = (*m)->BackupTo(dir.path() + "/out/c.db");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().msg, "程序正在退出，未生成备份");
  EXPECT_TRUE((*m)->DB().exec("INSERT INTO base_product(name) VALUES('still writable')"));
}

// Stock counts and product imports are the tables an older backup lacks. Restoring it first clears
// the count that is there now, so the second restore has to bring the count and its lines back
// from the file.
TEST_F(BackupCandidates, StockCountsRideInBackupsAndAnOlderBackupRestoresWithNone) {
  okData(post("/products", {{"name", "盘点杯"}, {"stock", 2}}));
  okData(post("/stockcounts", Json::object()));
  const int64_t lines = sqlInt("SELECT COUNT(1) FROM stock_count_line");
  // With no lines the comparison at the end would hold even if the restore lost them, so the test
  // stops here.
  ASSERT_GT(lines, 0);
  const std::string withCount = backupTo(dataRoot() + "/with_count.db");
  // Made from the backup that SetUp took, before the count existed. Dropping the tables as well
  // gives it the shape of an older file.
  const std::string older =
      variant("before_counts.db", "DROP TABLE stock_count; DROP TABLE stock_count_line; "
                                  "DROP TABLE product_import");
  okData(post("/backup/restore", {{"path", older}}));
  EXPECT_EQ(okData(get("/stockcounts"))["total"], 0);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM product_import"), 0);
  okData(post("/backup/restore", {{"path", withCount}}));
  EXPECT_EQ(okData(get("/stockcounts"))["total"], 1);
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM stock_count_line"), lines);
}

// Restoring, inspecting and changing settings need the administrator role, while making a backup
// and reading settings do not. The third argument of the calls is the plain user's login.
TEST_F(BackupApi, OnlyAnAdministratorRestoresOrChangesSettings) {
  const std::string backup = backupTo(dataRoot() + "/mine.db");
  // In this file every account has the administrator role. The clerk's role is checked at the end
  // to show that nothing of the file reached the live accounts.
  writeSql(backup, "UPDATE sys_user SET role = 'admin'");
  const std::string user = loginNewUser("clerk");
  setCompany("原样");
  EXPECT_FAIL(post("/backup/restore", {{"path", backup}}, user), "仅管理员可恢复数据");
  EXPECT_FAIL(post("/backup/inspect", {{"path", backup}}, user), "仅管理员可恢复数据");
  EXPECT_FAIL(put("/config", {{"company_name", "别人的"}}, user), "仅管理员可修改系统设置");
  EXPECT_EQ(liveCompany(), "原样");
  EXPECT_EQ(toStr(sql("SELECT role FROM sys_user WHERE username = 'clerk'")[0]["role"]), "user");
  // A plain user still backs up and reads the settings.
  okData(post("/backup", {{"path", dataRoot() + "/theirs.db"}}, user));
  okData(get("/config", user));
}

// Requests that arrive during a restore have to wait and then use the connection opened after the
// swap, not the one that was current when they came in.
TEST_F(BackupRestoreFaults, RequestsWaitingBehindARestoreRunOnTheRestoredData) {
  const httplib::Headers token{{"X-Token", login("admin", "580917")}};
  std::vector<std::thread> waiting;
  // Sized before the threads start, so each can write its own element without the vector moving. A
  // request that gets no response leaves its element empty, which fails the last check.
  std::vector<std::string> companies(8);
  // A connection opened while the old handle is closed takes the memory the old handle had, so
  // that a request still holding the old handle would not find a working connection there.
  sqlite3* decoy = nullptr;
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    // Opened once only, and kept until the end of the test so that the memory stays taken while
    // the waiting requests go on.
    if (point == "swapped" && !decoy) sqlite3_open(":memory:", &decoy);
    if (point != "safety-copied") return {};
    for (size_t i = 0; i < companies.size(); ++i)
      waiting.emplace_back([&, i] {
        httplib::Client c("127.0.0.1", port());
        c.set_read_timeout(60, 0);
        auto res = c.Get("/api/config", token);
        if (!res) return;
        const Json answer = Json::parse(res->body);
        for (const auto& row : answer["data"]["list"])
          if (row["key"] == "company_name") companies[i] = toStr(row["value"]);
      });
    // The requests queue for the connection the restore holds (itself a request).
    EXPECT_TRUE(pollUntil([&] { return apiLoad().unanswered > companies.size(); }));
    return {};
  });
  okData(post("/backup/restore", {{"path", backup_}}));
  for (auto& t : waiting)
    t.join();
  sqlite3_close(decoy);
  // All eight were sent before the swap, so finding the backup's name in each shows that none was
  // answered from the old data.
  for (const auto& company : companies)
    EXPECT_EQ(company, "备份里的");
}

// Here every "copy" step fails and not just the first one. The restore must not need to write
// anything to keep the old data, and its message may say that it is unchanged.
TEST_F(BackupRestoreFaults, ARestoreOnAFullDiskSaysTheDataAreUntouched) {
  // Every block written fails, the copy back of the safety copy included.
  setRestoreProbe([](std::string_view point) -> Result<void> {
    if (point == "copy") return failure("write: 磁盘空间不足（No space left on device）");
    return {};
  });
  EXPECT_FAIL(post("/backup/restore", {{"path", backup_}}),
              "恢复失败，已回滚到恢复前数据: write: 磁盘空间不足（No space left on device）");
  EXPECT_EQ(liveCompany(), "现在的");
  setCompany("继续用");
  EXPECT_EQ(liveCompany(), "继续用");
}

// A crash leaves half-written files that nobody will finish, so they are cleared when the program
// starts. They are told apart by name alone: the finished backup stays although its content here
// is no database.
TEST_F(BackupApi, StartRemovesWhatAnInterruptedRestoreOrBackupLeft) {
  fs::create_directories(backupDir());
  writeFile(dbPath() + ".restore_tmp", "half a copy");
  writeFile(backupDir() + "/safety_20261220_153005.db.partial-a1B2c3", "half a backup");
  writeFile(backupDir() + "/safety_20261220_153005.db.partial-a1B2c3-journal", "its journal");
  writeFile(backupDir() + "/corvanta_backup_20261220_1530.db", "a finished backup");
  restart();
  EXPECT_FALSE(fs::exists(dbPath() + ".restore_tmp"));
  EXPECT_EQ(filesIn(backupDir()), std::vector<std::string>{"corvanta_backup_20261220_1530.db"});
}

// Calls the daily backup directly with a clock set by hand: not before the configured hour, once
// on a day, and with only the newest files kept. The handler is put together from its parts
// because no server is running.
TEST(BackupDaily, OneBackupADayOnceTheHourHasComeKeepingTheNewest) {
  testing::TempDir dir;
  const config::Paths paths{dir.path(), dir.path() + "/corvanta.db", dir.path() + "/images",
                            dir.path() + "/logs", dir.path() + "/backups"};
  fs::create_directories(paths.BackupDir);
  auto m = Manager::Open(paths.DBPath, users::seedAdministrator);
  ASSERT_TRUE(m);
  auth::Service sessions;
  stats::KeptMonth kept(**m);
  Handler h{**m, sessions, paths, kept};
  // Hour 9 and three files to keep are the limits that the rest of the test measures: 08:59:59 is
  // too early, 09:00:00 is in time.
  ASSERT_TRUE(setConfig(**m, "auto_backup_hour", "9"));
  ASSERT_TRUE(setConfig(**m, "auto_backup_keep", "3"));
  writeFile(paths.BackupDir + "/corvanta_backup_20261130_1200.db", "a backup by hand stays");

  clock::setFixedNow("2026-12-01 08:59:59");
  // The outer value says whether the run worked, the inner one whether a backup was written.
  // Nothing inside therefore means that none was due, which is not an error. The hour passed in
  // lies well beyond the ten minutes that the function first waits for.
  EXPECT_EQ(*backup::runDailyBackup(h, std::chrono::hours(1)), std::nullopt) << "before the hour";
  for (int day = 1; day <= 5; ++day) {
    const std::string date = "2026-12-0" + std::to_string(day);
    clock::setFixedNow(date + " 09:00:00");
    auto made = backup::runDailyBackup(h, std::chrono::hours(1));
    ASSERT_TRUE(made && *made) << date;
    EXPECT_EQ(*made,
              paths.BackupDir + "/corvanta_auto_2026120" + std::to_string(day) + "_090000.db");
    EXPECT_EQ(companyOf(**made), "檀森软件");
    // The same day at a later hour, when the time condition still holds, so it is the backup
    // already made that day which prevents another.
    clock::setFixedNow(date + " 23:00:00");
    EXPECT_EQ(*backup::runDailyBackup(h, std::chrono::hours(1)), std::nullopt) << "once a day";
  }
  // Five files were written and three are kept, so those of the 1st and 2nd are gone. The backup
  // made by hand is older than all of them but does not count and is not removed.
  EXPECT_EQ(filesIn(paths.BackupDir),
            (std::vector<std::string>{
                "corvanta_auto_20261203_090000.db", "corvanta_auto_20261204_090000.db",
                "corvanta_auto_20261205_090000.db", "corvanta_backup_20261130_1200.db"}));
  // Removing an old file leaves its history row, so there are five rows for three files.
  EXPECT_EQ(*(*m)->DB().queryInt("SELECT COUNT(1) FROM backup_log WHERE type = 'auto' AND "
                                 "remark = '自动备份'"),
            5);
  EXPECT_EQ(*(*m)->DB().queryInt(
                "SELECT COUNT(1) FROM sys_log WHERE action = '自动备份' AND username = '系统'"),
            5)
      << "the program's own work names no account";
  // The dashboard's reminder reads the time of the latest backup.
  EXPECT_EQ(getConfig(**m, "last_backup_time", ""), "2026-12-05 09:00:00");
  ASSERT_TRUE(setConfig(**m, "auto_backup_enabled", "0"));
  // A new day after the hour, when a backup would be due; only the switch prevents it.
  clock::setFixedNow("2026-12-06 10:00:00");
  EXPECT_EQ(*backup::runDailyBackup(h, std::chrono::hours(1)), std::nullopt) << "switched off";
  // Nothing else in this test gives the clock back, and a fixed time would reach the tests that
  // run after it in the same process.
  clock::setFixedNow(std::nullopt);
}

// Outside the window: the backup answered as a download.
TEST_F(BackupApi, ADownloadedBackupHoldsTheDataAndIsNamedForItsTime) {
  clock::setFixedNow("2026-12-20 15:30:05");
  setCompany("下载时");
  // Sent by a plain client because the answer is the file itself and not the usual JSON envelope.
  const auto res = client().Post("/api/backup/download", {{"X-Token", login("admin", "580917")}},
                                 "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/vnd.sqlite3");
  // The name is given twice, once plainly and once in the UTF-8 form, as a browser may read
  // either.
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"corvanta_backup_20261220_1530.db\"; "
            "filename*=UTF-8''corvanta_backup_20261220_1530.db");
  const std::string copy = platform::joinPath(dataRoot(), "downloaded.db");
  // Saved to disk as a browser would do it, so the check below opens the bytes as a database and
  // not merely compares their length.
  writeFile(copy, res->body);
  EXPECT_EQ(companyOf(copy), "下载时");
  EXPECT_EQ(toStr(sql("SELECT value FROM sys_config WHERE key = 'last_backup_time'")[0]["value"]),
            "2026-12-20 15:30:05");
  // A download leaves nothing in the backup folder.
  EXPECT_EQ(filesIn(backupDir()), std::vector<std::string>{});
  // Without a login there is no file, only the refusal.
  const auto anonymous = client().Post("/api/backup/download", "{}", "application/json");
  ASSERT_TRUE(anonymous);
  // A refused download falls back to the JSON envelope, and the code is read from there.
  EXPECT_EQ(Json::parse(anonymous->body)["code"], 401);
}

// Outside the window: a backup file uploaded in parts, inspected and restored like a path.
TEST_F(BackupApi, AnUploadedBackupIsInspectedThenRestored) {
  setCompany("上传前");
  const std::string source = backupTo(platform::joinPath(dataRoot(), "source.db"));
  setCompany("现在");
  const std::string bytes = platform::readFile(source).value();
  const size_t half = bytes.size() / 2;
  // Sends one part. The first names no upload and gets an id in its answer; the later parts pass
  // that id and the offset their bytes start at, as in "?offset=4096&upload=ID&last=1". The last
  // part is marked so that the file is inspected.
  auto part = [&](size_t offset, const std::string& data, bool last, const std::string& id = "") {
    return postBytes("/backup/upload?offset=" + std::to_string(offset) +
                         (id.empty() ? "" : "&upload=" + id) + (last ? "&last=1" : ""),
                     data);
  };
  const Json first = okData(part(0, bytes.substr(0, half), false));
  EXPECT_EQ(first["received"], half);
  const std::string id = toStr(first["upload"]);
  const std::string uploaded = platform::joinPath(backupDir(), "upload.partial-" + id);
  // After the first part the file holds exactly the bytes received, and this length is the offset
  // the next part has to name.
  EXPECT_EQ(fs::file_size(uploaded), half);

  struct Refusal {
    const char* what;
    std::string query;
    const char* text;
  };
  const std::vector<Refusal> refusals = {
      {"no offset", "", "参数格式不正确"},
      {"a negative offset", "?offset=-1", "参数格式不正确"},
      {"an offset that is no number", "?offset=1e3", "参数格式不正确"},
      {"a later part naming no upload", "?offset=" + std::to_string(half),
       "上传中断，请重新选择备份文件"},
      {"an id that is a path", "?offset=" + std::to_string(half) + "&upload=../../corvanta.db",
       "上传中断，请重新选择备份文件"},
  };
  // Sent between the two real parts on purpose: the upload that has begun must survive these
  // refusals, since the next request continues it.
  for (const auto& r : refusals)
    EXPECT_FAIL(postBytes("/backup/upload" + r.query, bytes.substr(half)), r.text) << r.what;

  // The answer to the last part is that of an inspection, with the path under which the file can
  // then be restored.
  const Json info = okData(part(half, bytes.substr(half), true, id));
  EXPECT_EQ(info["path"], uploaded);
  EXPECT_EQ(info["file_size"], static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(liveCompany(), "现在") << "an upload restores nothing by itself";
  okData(post("/backup/restore", {{"path", uploaded}}));
  EXPECT_EQ(liveCompany(), "上传前");
  EXPECT_FALSE(fs::exists(uploaded)) << "removed after the restore";

  // An upload is inspected exactly as a path is: the same refusal for the same bytes, and the
  // refused file is gone.
  writeFile(platform::joinPath(dataRoot(), "text.db"), "not a database, not at all");
  EXPECT_FAIL(post("/backup/inspect", {{"path", platform::joinPath(dataRoot(), "text.db")}}),
              "文件不是有效的 SQLite 数据库备份");
  // A whole upload in a single part, first and last at once, so the refusal comes from the
  // inspection at its end.
  EXPECT_FAIL(part(0, "not a database, not at all", true), "文件不是有效的 SQLite 数据库备份");
  for (const auto& name : filesIn(backupDir()))
    EXPECT_FALSE(name.starts_with("upload.")) << name;
}

// An upload may write only to the file it created. Wrong offsets, something else in the place of
// that file and parts over the size limit end the upload, and what lies under its name is removed.
TEST_F(BackupApi, AnUploadWritesOnlyAFileOfItsOwn) {
  const std::string outside = dataRoot() + "/outside.txt";
  writeFile(outside, "another program's file");
  // Starts an upload with the 6 bytes of "SQLite" and returns its id and the path of its file. The
  // only offset that continues it is 6.
  auto start = [&] {
    const Json first = okData(postBytes("/backup/upload?offset=0", "SQLite"));
    return std::make_pair(
        toStr(first["upload"]),
        platform::joinPath(backupDir(), "upload.partial-" + toStr(first["upload"])));
  };
  // Two uploads at once get two files.
  const auto [a, fileA] = start();
  const auto [b, fileB] = start();
  EXPECT_NE(fileA, fileB);
  // A part that skips bytes ends the upload and removes its file.
  EXPECT_FAIL(postBytes("/backup/upload?offset=7&upload=" + a, "x"),
              "上传中断，请重新选择备份文件");
  EXPECT_FALSE(fs::exists(fileA));
  // Something put in the upload's place is neither followed nor waited on.
  fs::remove(fileB);
  struct Planted {
    const char* what;
    bool (*plant)(const std::string& at, const std::string& outside);
  };
  const Planted planted[] = {
      {"a link", [](const std::string& at, const std::string& to) { return makeSymlink(to, at); }},
      {"a named pipe",
       [](const std::string& at, const std::string&) { return bool(platform::makeNamedPipe(at)); }},
  };
  for (const auto& p : planted) {
    const auto [id, file] = start();
    fs::remove(file);
    // Where the system cannot make the link or the pipe, the case is left out. The upload's own
    // file has been removed by then either way.
    if (!p.plant(file, outside)) continue;
    // Offset 6 is the right one for this upload, so the refusal is due to what now stands in the
    // file's place. A named pipe opened in the ordinary way could wait without end for its other
    // side.
    EXPECT_FAIL(postBytes("/backup/upload?offset=6&upload=" + id, "more"),
                "上传中断，请重新选择备份文件")
        << p.what;
    // symlink_status looks at the link itself. Plain exists would follow it and ask about the
    // outside file, which is there in any case.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << p.what << " is removed";
  }
  EXPECT_EQ(platform::readFile(outside).value(), "another program's file");
  // A part larger than a request may be is refused, not cut short.
  const auto [big, bigFile] = start();
  // The limit is 16 << 20, that is 16777216 bytes, and the part has one more. Its offset is right,
  // so only the size can refuse it.
  EXPECT_FAIL(postBytes("/backup/upload?offset=6&upload=" + big, std::string((16 << 20) + 1, 'x')),
              "上传的数据块过大");
  EXPECT_FALSE(fs::exists(bigFile));
}

// Whether a backup is due and which old ones go must not be misled by dates in the future or by
// files the program did not record. Only recorded files within the backup folder may be removed.
TEST(BackupDaily, AClockChangeOrPlantedFilesNeitherRepeatNorSilenceTheBackup) {
  testing::TempDir dir;
  const config::Paths paths{dir.path(), dir.path() + "/corvanta.db", dir.path() + "/images",
                            dir.path() + "/logs", dir.path() + "/backups"};
  fs::create_directories(paths.BackupDir);
  auto m = Manager::Open(paths.DBPath, users::seedAdministrator);
  ASSERT_TRUE(m);
  auth::Service sessions;
  stats::KeptMonth kept(**m);
  Handler h{**m, sessions, paths, kept};
  ASSERT_TRUE(setConfig(**m, "auto_backup_keep", "1"));
  // A backup from a day the clock went to later, recorded in the log; planted names beside it.
  const std::string future = paths.BackupDir + "/corvanta_auto_20270301_090000.db";
  writeFile(future, "from the future");
  const std::string victim = dir.path() + "/victim.db";
  writeFile(victim, "someone's file");
  // The first row names a file in the backup folder and the second one outside it. Both are dated
  // later than the day the test runs on, so a check for the newest record alone would hold back
  // the backup until 2027.
  ASSERT_TRUE((*m)->DB().exec("INSERT INTO backup_log(file_path, backup_time, type) VALUES "
                              "(?, '2027-03-01 09:00:00', 'auto'), (?, '2027-02-01 09:00:00', "
                              "'auto')",
                              future, victim));
  // One name has a letter where a digit belongs, the other is well formed, and neither has a row
  // in the log. Their late dates would put them first in an order by name.
  for (const char* name : {"corvanta_auto_9999123x_000000.db", "corvanta_auto_99991231_000000.db"})
    writeFile(paths.BackupDir + "/" + name, "planted");

  clock::setFixedNow("2026-12-01 09:00:00");
  // Nine minutes are too few and the ten in the next call are enough, so the limit itself already
  // counts. It is the first condition tested because the day and the hour are fine in both calls.
  EXPECT_EQ(*backup::runDailyBackup(h, std::chrono::minutes(9)), std::nullopt)
      << "not in the first ten minutes";
  // The backup screen can tell while it runs.
  bool runningMeanwhile = false;
  setRestoreProbe([&](std::string_view point) -> Result<void> {
    // Read while the backup is still running, then once more after it, so the state is seen both
    // set and cleared.
    if (point == "snapshot") runningMeanwhile = backup::autoBackupRunning();
    return {};
  });
  auto made = backup::runDailyBackup(h, std::chrono::minutes(10));
  setRestoreProbe(nullptr);
  ASSERT_TRUE(made && *made);
  EXPECT_TRUE(runningMeanwhile);
  EXPECT_FALSE(backup::autoBackupRunning());
  // One file is to be kept, and by date the recorded one from 2027 would be the newest. The backup
  // just written must still be the one that stays.
  EXPECT_EQ(companyOf(**made), "檀森软件") << "the backup just written stays";
  clock::setFixedNow("2026-12-01 09:00:31");
  EXPECT_EQ(*backup::runDailyBackup(h, std::chrono::hours(1)), std::nullopt) << "once a day";
  EXPECT_EQ(filesIn(paths.BackupDir),
            (std::vector<std::string>{"corvanta_auto_20261201_090000.db",
                                      "corvanta_auto_99991231_000000.db",
                                      "corvanta_auto_9999123x_000000.db"}))
      << "the recorded older one goes; unrecorded names stay";
  EXPECT_EQ(platform::readFile(victim).value(), "someone's file") << "outside the backup folder";
  clock::setFixedNow("2026-12-02 09:00:00");
  // The next day's backup is due in spite of the file named for 9999, and it replaces the one from
  // the day before, as just one recorded file is kept.
  made = backup::runDailyBackup(h, std::chrono::hours(1));
  ASSERT_TRUE(made && *made);
  EXPECT_FALSE(fs::exists(dir.path() + "/backups/corvanta_auto_20261201_090000.db"));
  EXPECT_TRUE(fs::exists(**made));
  clock::setFixedNow(std::nullopt);
}

} // namespace
} // namespace cv
