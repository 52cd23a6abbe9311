// Backup, inspection and restore of the database file.
//
// A backup is written by VACUUM INTO into a fresh temporary file beside the target and renamed
// over the target only once it is complete and flushed, so a failed backup never destroys the
// file that stood there. A restore takes a safety copy and replaces the live file while it
// holds the connection, so that no request sees or writes a half-replaced database and no write
// falls between the safety copy and the swap.
#include "storage/backup.h"

#include "base/clock.h"
#include "platform/files.h"
#include "platform/os.h"
#include "storage/manager.h"
#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_session.h"
#include "storage/schema_sql.h"
#include "storage/table_copy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <libpq-fe.h>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace cv {
namespace {

constexpr const char* kVacuumInto = "VACUUM INTO ?";

constexpr const char* kTableExists = R"(
SELECT COUNT(1)
FROM sqlite_master
WHERE type = 'table' AND name = ?)";

// The tables a restored database cannot do without, checked in this order.
constexpr std::array kRequiredTables{"base_product", "base_sku",        "live_session",
                                     "live_order",   "live_order_item", "sys_config"};

// Every column of every table, as "table.column" in the order of the file's schema.
constexpr const char* kSelectColumns = R"(
SELECT m.name || '.' || c.name
FROM sqlite_master AS m
JOIN pragma_table_info(m.name) AS c
WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY m.rowid, c.cid)";

constexpr const char* kSelectTables = R"(
SELECT name
FROM sqlite_master
WHERE type = 'table')";

constexpr const char* kSelectTableSql = R"(
SELECT sql
FROM sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY rowid)";

constexpr const char* kIntegrityCheck = "PRAGMA integrity_check(1)";

constexpr const char* kCountOrders = "SELECT COUNT(1) FROM live_order";
constexpr const char* kCountProducts = "SELECT COUNT(1) FROM base_product";
constexpr const char* kCountCustomers = "SELECT COUNT(1) FROM base_customer";
constexpr const char* kCountSessions = "SELECT COUNT(1) FROM live_session";

constexpr char kSqliteHeader[16] = "SQLite format 3"; // with its terminating zero byte

constexpr size_t kCopyBlock = 64 * 1024;

constexpr const char* kFileExistsText = "文件已存在，请换一个文件名";
const std::string kMisfitText = "备份文件结构与当前版本不兼容：";

// The restore copies the backup's rows into a file of the program's own schema: only the
// program's tables and columns, so that none of the backup's triggers, views, indexes or
// constraints comes along. The derived tables are not among them; they are built again.
constexpr const char* kAttachBackup = "ATTACH DATABASE ? AS backup";
constexpr const char* kProgramTables = R"(
SELECT name
FROM main.sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite\_%' ESCAPE '\'
ORDER BY rowid)";
constexpr const char* kBackupHasTable = R"(
SELECT COUNT(1)
FROM backup.sqlite_master
WHERE type = 'table' AND name = ?)";
constexpr const char* kColumnList = R"(
SELECT group_concat('"' || name || '"', ', ')
FROM pragma_table_info(?, 'main'))";
// Ids the backup had handed out once stay used: its AUTOINCREMENT counters carry over.
constexpr const char* kCarrySequences = R"(
UPDATE main.sqlite_sequence
SET seq = MAX(seq, COALESCE((SELECT CAST(b.seq AS INTEGER)
                             FROM backup.sqlite_sequence AS b
                             WHERE b.name = main.sqlite_sequence.name), 0)))";

RestoreProbe& probeSlot() {
  static RestoreProbe probe;
  return probe;
}

Result<void> probe(std::string_view point) {
  const RestoreProbe& p = probeSlot();
  return p ? p(point) : Result<void>{};
}

bool sameFile(const std::string& a, const std::string& b) {
  const auto ca = platform::absolutePath(a), cb = platform::absolutePath(b);
  if (ca && cb && *ca == *cb) return true;
  return platform::sameFile(a, b);
}

// True when writing `target` would replace the live database or one of its journal files,
// whose directory entries SQLite still relies on.
bool isLiveFile(const std::string& target, const std::string& live) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (sameFile(target, live + suffix)) return true;
  return false;
}

// Runs `sql` on `db` with `text` bound to its one parameter; fails with SQLite's text.
Result<void> execWithText(sqlite3* db, const char* sql, const std::string& text) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK)
    return failure(describeError(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
  return {};
}

// Fills the empty file it is given with a snapshot of the database.
using SnapshotWriter = std::function<Result<void>(const std::string& file)>;

// A snapshot written by `writeSnapshot` to the new file `target`, which must not exist; `live`
// is the live database file, which is never a target.
Result<void> writeBackup(const std::string& target, const std::string& live,
                         const SnapshotWriter& writeSnapshot) {
  if (isLiveFile(target, live))
    return failure("备份文件已存在且无法覆盖: 目标是当前正在使用的数据库文件");
  if (platform::pathExists(target)) return failure(kFileExistsText);
  const std::string dir = platform::parentPath(target);
  if (!dir.empty())
    if (auto made = platform::makeDirectories(dir); !made)
      return failure(platform::reasonOf(made.error()));
  // An absolute name, so that SQLite never reads it as a URI; VACUUM INTO accepts an empty file.
  const std::string absolute = CV_TRY(platform::absolutePath(target));
  auto created = platform::createTempFile(platform::parentPath(absolute),
                                          platform::fileName(absolute) + ".partial-");
  if (!created) return failure("生成备份文件失败: " + platform::reasonOf(created.error()));
  const std::string tmp = *created;
  auto written = [&]() -> Result<void> {
    CV_TRY_PREFIX("生成备份文件失败: ", writeSnapshot(tmp));
    platform::File out = CV_TRY_PREFIX("生成备份文件失败: ",
                                       platform::File::open(tmp, platform::File::Mode::Update));
    CV_TRY_PREFIX("生成备份文件失败: ", out.syncAndClose());
    const bool moved = CV_TRY_PREFIX("生成备份文件失败: ", platform::moveToFreeName(tmp, target));
    if (!moved) return failure(kFileExistsText);
    return {};
  }();
  if (!written) {
    // SQLite journals the target while it writes it; a failure can leave that journal too.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      CV_IGNORE(platform::removeFile(tmp + suffix));
    return written;
  }
  platform::syncDirectory(dir);
  return {};
}

// VACUUM INTO from the SQLite database open on `db`.
SnapshotWriter vacuumInto(sqlite3* db) {
  return [db](const std::string& file) { return execWithText(db, kVacuumInto, file); };
}

// Copies `source` over `dest` through a flushed temporary file and a replace, so that `dest`
// is either its old self or a complete copy.
Result<void> copyFile(const std::string& source, const std::string& dest) {
  using platform::File;
  File in = CV_TRY(File::open(source, File::Mode::Read));
  const std::string tmp = dest + ".restore_tmp";
  File out = CV_TRY(File::open(tmp, File::Mode::Write));
  auto copied = [&]() -> Result<void> {
    std::vector<char> block(kCopyBlock);
    for (;;) {
      const size_t n = CV_TRY_PREFIX(source + ": ", in.read(block.data(), block.size()));
      if (n == 0) break;
      CV_TRY_PREFIX(tmp + ": ", out.writeAll(block.data(), n));
      CV_TRY(probe("copy"));
    }
    return out.syncAndClose();
  }();
  if (!copied) {
    CV_IGNORE(platform::removeFile(tmp));
    return copied;
  }
  CV_IGNORE(platform::removeFile(dest + "-wal"));
  CV_IGNORE(platform::removeFile(dest + "-shm"));
  if (auto moved = platform::replaceFile(tmp, dest); !moved) {
    CV_IGNORE(platform::removeFile(tmp));
    return moved;
  }
  platform::syncDirectory(platform::parentPath(dest));
  return {};
}

// "safety_YYYYMMDD_HHMMSS.db" in `dir`; a second restore within the same second gets a
// numbered name instead of replacing the first one's copy.
std::string safetyCopyPath(const std::string& dir) {
  std::string stamp = clock::now(); // YYYY-MM-DD HH:MM:SS
  std::erase_if(stamp, [](char ch) { return ch == '-' || ch == ':'; });
  std::replace(stamp.begin(), stamp.end(), ' ', '_');
  std::string path = platform::joinPath(dir, "safety_" + stamp + ".db");
  for (int n = 2; platform::pathExists(path); ++n)
    path = platform::joinPath(dir, "safety_" + stamp + "_" + std::to_string(n) + ".db");
  return path;
}

// A file URI that opens `path` read-only as it lies on disk: no journal files are created or
// read beside it.
std::string immutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char ch : platform::uriPath(platform::absolutePath(path).value_or(path))) {
    if (std::isalnum(ch) || std::strchr("/-._~", ch)) {
      uri += static_cast<char>(ch);
    } else {
      uri += '%';
      uri += kHex[ch >> 4];
      uri += kHex[ch & 15];
    }
  }
  return uri + "?immutable=1";
}

std::string localTimeText(time_t t) {
  const std::tm tm = platform::localTime(t);
  char text[20];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Runs a COUNT query on the backup; 0 when it cannot be run (a missing table).
int64_t countRows(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t n = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

// The first column of each row of `sql` as text; failing with SQLite's text when it cannot run.
Result<std::vector<std::string>> textColumn(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> values;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    values.emplace_back(text ? text : "");
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return failure(sqlite3_errmsg(db));
  return values;
}

// The statements that create the program's tables, without their indexes: a restore fills the
// tables first and has the opening build the indexes over all rows at once, which is faster.
const std::vector<std::string>& programTableStatements() {
  static const auto statements = [] {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr);
    auto sql = textColumn(db, kSelectTableSql).value_or(std::vector<std::string>{});
    sqlite3_close(db);
    return sql;
  }();
  return statements;
}

// Fails naming the first "table.column" the program uses that a table of the backup lacks.
// A table the backup lacks altogether is created by the migration after the restore.
Result<void> checkLayout(sqlite3* db) {
  const auto backupColumns = CV_TRY(textColumn(db, kSelectColumns));
  const auto backupTables = CV_TRY(textColumn(db, kSelectTables));
  const std::set<std::string> have(backupColumns.begin(), backupColumns.end());
  const std::set<std::string> tables(backupTables.begin(), backupTables.end());
  for (const ProgramTable& table : programTables()) {
    if (!tables.count(table.name)) continue;
    for (const std::string& column : table.columns)
      if (!have.count(table.name + "." + column))
        return failure(kMisfitText + "缺少 " + table.name + "." + column);
  }
  return {};
}

// Fails with "备份文件已损坏" unless SQLite finds every page, record and index entry whole.
Result<void> checkIntegrity(sqlite3* db) {
  auto verdict = textColumn(db, kIntegrityCheck);
  if (!verdict || verdict->size() != 1 || (*verdict)[0] != "ok") return failure("备份文件已损坏");
  return {};
}

bool hasTable(sqlite3* db, const char* name) {
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, kTableExists, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0;
  }
  sqlite3_finalize(stmt);
  return found;
}

} // namespace

void setRestoreProbe(RestoreProbe p) {
  probeSlot() = std::move(p);
}

Result<BackupInfo> Inspect(const std::string& path) {
  // Opening a named pipe or a device could wait forever, so only a plain file is opened.
  if (auto status = platform::fileStatus(path); status &&
                                                status->kind != platform::FileKind::Missing &&
                                                status->kind != platform::FileKind::Regular)
    return failure("文件不是有效的 SQLite 数据库备份");
  auto f = platform::File::open(path, platform::File::Mode::Read);
  if (!f) return failure("无法读取备份文件: " + f.error().msg);
  char header[16];
  const auto got = f->read(header, sizeof header);
  if (!got || *got != sizeof header || std::memcmp(header, kSqliteHeader, sizeof header) != 0)
    return failure("文件不是有效的 SQLite 数据库备份");
  const platform::FileStatus st = CV_TRY_PREFIX("stat " + path + ": ", f->status());
  BackupInfo info{path, st.size, localTimeText(st.modified)};

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(immutableUri(path).c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (rc != SQLITE_OK) return failure(std::string("打开备份文件失败: ") + sqlite3_errmsg(db));
  CV_TRY(checkIntegrity(db));
  for (const char* table : kRequiredTables)
    if (!hasTable(db, table))
      return failure(std::string("备份文件缺少数据表 ") + table + "，无法恢复");
  CV_TRY(checkLayout(db));
  info.order_count = countRows(db, kCountOrders);
  info.product_count = countRows(db, kCountProducts);
  info.customer_count = countRows(db, kCountCustomers);
  info.session_count = countRows(db, kCountSessions);
  return info;
}

Result<sqlite3*> Manager::openSnapshotReader() {
  std::lock_guard lock(readerMu_);
  if (backupsStopped_) return failure("程序正在退出，未生成备份");
  sqlite3* reader = nullptr;
  const int rc =
      sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string text = reader ? sqlite3_errmsg(reader) : sqlite3_errstr(rc);
    sqlite3_close(reader);
    return failure("生成备份文件失败: " + text);
  }
  sqlite3_busy_timeout(reader, 5000);
  snapshotReader_ = reader;
  return reader;
}

void Manager::closeSnapshotReader(sqlite3* reader) {
  std::lock_guard lock(readerMu_);
  snapshotReader_ = nullptr;
  sqlite3_close(reader);
}

void Manager::interruptBackups() {
  std::lock_guard lock(readerMu_);
  backupsStopped_ = true;
  if (snapshotReader_) sqlite3_interrupt(snapshotReader_);
}

void Manager::stopBackups() {
  interruptBackups();
  // The interrupted backup removes its unfinished file before it lets go.
  std::lock_guard wait(snapshotMu_);
}

Result<void> Manager::BackupTo(const std::string& target) {
  if (pg_) return backupPostgres(target);
  std::unique_lock snapshot(snapshotMu_, std::try_to_lock);
  if (!snapshot) return failure(kBackupBusyText);
  {
    Conn c = DB();
    if (fileGone_) return failure(kFileGoneText);
    if (!db_) return failure("数据库尚未就绪");
  }
  // In write-ahead mode a reader of its own sees one committed state for as long as it reads,
  // and writers on the connection go on meanwhile.
  sqlite3* reader = CV_TRY(openSnapshotReader());
  // The probe is told once the snapshot's read has begun.
  std::pair<sqlite3*, bool> probed{reader, false};
  if (probeSlot())
    sqlite3_progress_handler(
        reader, 100,
        [](void* state) {
          auto& [db, fired] = *static_cast<std::pair<sqlite3*, bool>*>(state);
          // VACUUM INTO attaches its target, begins the read it copies from, then writes.
          if (fired || sqlite3_txn_state(db, "vacuum_db") != SQLITE_TXN_WRITE) return 0;
          fired = true;
          return probe("snapshot") ? 0 : 1;
        },
        &probed);
  auto written = writeBackup(target, path_, vacuumInto(reader));
  closeSnapshotReader(reader);
  return written;
}

namespace {

// Runs one statement on `db`; fails with SQLite's text.
Result<void> execPlain(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  return failure(describeError(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

// A failure of the rows to fit the program's tables, as the inspection words it.
Error misfit(const Error& e) {
  return Error{1, kMisfitText + e.msg};
}

bool backupHasTable(sqlite3* db, const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  bool present = false;
  if (sqlite3_prepare_v2(db, kBackupHasTable, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    present = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0;
  }
  sqlite3_finalize(stmt);
  return present;
}

// Copies the rows of the backup attached as "backup" into the program's tables of `db`, table
// by table and column by column; a table the backup lacks stays empty.
Result<void> copyRows(sqlite3* db) {
  for (const std::string& table : CV_TRY(textColumn(db, kProgramTables))) {
    if (!backupHasTable(db, table)) continue;
    sqlite3_stmt* stmt = nullptr;
    std::string columns;
    if (sqlite3_prepare_v2(db, kColumnList, -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text(stmt, 0))
          columns = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
    const std::string quoted = "\"" + table + "\"";
    if (auto copied = execPlain(db, "INSERT INTO main." + quoted + "(" + columns + ") SELECT " +
                                        columns + " FROM backup." + quoted);
        !copied)
      return tl::unexpected(misfit(copied.error()));
    CV_TRY(probe("copy"));
  }
  if (backupHasTable(db, "sqlite_sequence"))
    if (auto carried = execPlain(db, kCarrySequences); !carried)
      return tl::unexpected(misfit(carried.error()));
  return {};
}

} // namespace

// Builds at `rebuilt` a new database of the program's own schema holding the rows of the
// backup at `source`, with its indexes and derived tables built afresh, flushed to disk.
Result<void> Manager::rebuildFrom(const std::string& source, const std::string& rebuilt) {
  // The backup must still be there to be read (and to say so in the system's words if not).
  CV_TRY(platform::File::open(source, platform::File::Mode::Read));
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      rebuilt.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (rc != SQLITE_OK) return failure(sqlite3_errmsg(db));
  // The file is thrown away when the build fails: no journal is needed while it is written.
  CV_TRY(execPlain(db, "PRAGMA journal_mode = OFF"));
  CV_TRY(execPlain(db, "PRAGMA synchronous = OFF"));
  for (const std::string& table : programTableStatements())
    CV_TRY(execPlain(db, table));
  CV_TRY(execWithText(db, kAttachBackup, immutableUri(source)));
  CV_TRY(execPlain(db, "BEGIN"));
  CV_TRY(copyRows(db));
  CV_TRY(execPlain(db, "COMMIT"));
  CV_TRY(execPlain(db, "DETACH DATABASE backup"));
  sqlite3_close(db);
  closer.db = nullptr;
  // The program's own opening builds the derived tables over the copied rows.
  if (auto built = prepareFile(rebuilt); !built) return tl::unexpected(misfit(built.error()));
  platform::File out = CV_TRY(platform::File::open(rebuilt, platform::File::Mode::Update));
  return out.syncAndClose();
}

namespace {

// Removes the file a restore builds and the journal files beside it.
void removeRebuilt(const std::string& rebuilt) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    CV_IGNORE(platform::removeFile(rebuilt + suffix));
}

} // namespace

Result<void> Manager::RestoreFrom(const std::string& source, std::string* safetyCopy) {
  const std::string from = CV_TRY(platform::absolutePath(source));
  if (pg_) return restorePostgres(from, safetyCopy);
  const std::string live = CV_TRY(platform::absolutePath(path_));
  if (strcasecmp(from.c_str(), live.c_str()) == 0 || sameFile(from, live))
    return failure("不能使用当前正在使用的数据库文件进行恢复");
  CV_TRY(Inspect(from));
  std::unique_lock snapshot(snapshotMu_, std::try_to_lock);
  if (!snapshot) return failure(kBackupBusyText);
  CV_TRY(probe("inspected"));
  const std::string backups = platform::joinPath(platform::parentPath(live), "backups");
  if (auto made = platform::makeDirectories(backups); !made)
    return failure(platform::reasonOf(made.error()));

  // The backup's rows go into a file of the program's own making; the live file is not touched
  // while that takes its time.
  const std::string rebuilt = path_ + ".restore_tmp";
  removeRebuilt(rebuilt);
  if (auto made = rebuildFrom(from, rebuilt); !made) {
    removeRebuilt(rebuilt);
    if (made.error().msg.starts_with(kMisfitText)) return made;
    return failure("恢复失败，已回滚到恢复前数据: " + made.error().msg);
  }

  // From here to the end no request can reach the connection.
  std::unique_lock lock(connMu_);
  auto reopen = [this]() -> Result<void> {
    CV_TRY(open());
    return migrate();
  };
  auto swapped = [&]() -> Result<void> {
    if (db_ && !fileInPlace()) return failure(kFileGoneText);
    if (!db_) return failure("恢复前生成安全备份失败: 数据库尚未就绪");
    const std::string safety = safetyCopyPath(backups);
    CV_TRY_PREFIX("恢复前生成安全备份失败: ", writeBackup(safety, path_, vacuumInto(db_)));
    if (safetyCopy) *safetyCopy = safety;
    CV_TRY(probe("safety-copied"));
    closeHandle();
    CV_IGNORE(platform::removeFile(path_ + "-wal"));
    CV_IGNORE(platform::removeFile(path_ + "-shm"));
    if (auto moved = platform::replaceFile(rebuilt, path_); !moved) {
      // The live file is only ever replaced by that rename: it still holds the data from before.
      if (auto reopened = reopen(); !reopened)
        return failure("恢复失败，重新打开数据库时出错: " + moved.error().msg + "；" +
                       reopened.error().msg);
      return failure("恢复失败，已回滚到恢复前数据: " + moved.error().msg);
    }
    platform::syncDirectory(platform::parentPath(path_));
    CV_TRY(probe("swapped"));
    if (auto reopened = reopen(); !reopened) {
      // The rebuilt file opened once already; should it not now, the safety copy brings the
      // old data back rather than leaving a database the program cannot use.
      closeHandle();
      auto back = copyFile(safety, path_);
      auto again = back ? reopen() : Result<void>(tl::unexpected(back.error()));
      if (!again)
        return failure("恢复失败，回滚时出错: " + reopened.error().msg + "；" + again.error().msg);
      return failure("恢复失败，已回滚到恢复前数据: " + reopened.error().msg);
    }
    return {};
  }();
  removeRebuilt(rebuilt);
  return swapped;
}

void listBackupFile(const std::string& listFile, const std::string& time, const std::string& path) {
  using platform::File;
  if (!platform::pathExists(listFile)) CV_IGNORE(File::open(listFile, File::Mode::Write));
  auto out = File::open(listFile, File::Mode::Append);
  if (!out) return;
  const std::string line = time + "\t" + path + "\n";
  CV_IGNORE(out->writeAll(line.data(), line.size()));
}

std::optional<LostDatabase> findLostDatabase(const std::string& live, const std::string& backupDir,
                                             const std::string& listFile) {
  if (platform::pathExists(live)) return std::nullopt;
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  bool traces = false;
  for (const std::string& name : platform::fileNamesIn(platform::parentPath(live)))
    traces = traces || lower(name).starts_with("corvanta");
  std::vector<std::string> candidates;
  for (const std::string& name : platform::fileNamesIn(backupDir)) {
    const std::string n = lower(name);
    if (n.ends_with(".db") && (n.starts_with("corvanta_backup_") ||
                               n.starts_with("corvanta_auto_") || n.starts_with("safety_")))
      candidates.push_back(platform::joinPath(backupDir, name));
  }
  if (auto list = platform::readFile(listFile)) {
    traces = true;
    for (size_t at = 0; at < list->size();) {
      const size_t end = std::min(list->find('\n', at), list->size());
      std::string line = list->substr(at, end - at);
      if (line.ends_with('\r')) line.pop_back(); // a list saved by a Windows editor
      if (const size_t tab = line.find('\t'); tab != std::string::npos)
        candidates.push_back(line.substr(tab + 1));
      at = end + 1;
    }
  }
  LostDatabase lost;
  std::time_t newest = 0;
  std::set<std::pair<uint64_t, uint64_t>> seen; // a file listed and found in the folder once
  for (const std::string& path : candidates) {
    const auto status = platform::fileStatus(path);
    const auto identity = platform::fileIdentity(path);
    if (!status || status->kind != platform::FileKind::Regular || !identity ||
        !seen.insert({identity->device, identity->inode}).second)
      continue;
    ++lost.backups;
    if (lost.newest.empty() || status->modified >= newest) {
      newest = status->modified;
      lost.newest = path;
      lost.newest_time = localTimeText(status->modified);
    }
  }
  if (!traces && lost.backups == 0) return std::nullopt;
  return lost;
}

Result<void> restoreMissingDatabase(const std::string& source, const std::string& live) {
  CV_TRY(Inspect(source));
  const std::string rebuilt = live + ".restore_tmp";
  auto made = Manager::rebuildFrom(source, rebuilt);
  if (made) made = platform::replaceFile(rebuilt, live);
  removeRebuilt(rebuilt);
  return made;
}

void removeLeftovers(const std::string& live) {
  removeRebuilt(live + ".restore_tmp");
  const auto absolute = platform::absolutePath(live);
  if (!absolute) return;
  const std::string backups = platform::joinPath(platform::parentPath(*absolute), "backups");
  for (const std::string& name : platform::fileNamesIn(backups))
    if (name.find(".partial-") != std::string::npos)
      CV_IGNORE(platform::removeFile(platform::joinPath(backups, name)));
}

// PostgreSQL. A backup is the program's own SQLite file, written from one snapshot of the
// server's tables; a restore copies a file's tables into the database in one transaction that
// holds every program table, so that no process reads or writes a half-restored database.
namespace {

// The name of the safety copy while it is written, in the folder above the backup folder: the
// backup folder holds it only once the restore it belongs to has copied every row.
constexpr const char* kSafetyPartialPrefix = "safety.partial-";

// Writes the program's tables as `pg` sees them into the empty SQLite file `file`, then opens
// the file as the program does, which builds its indexes and derived tables.
Result<void> writeSnapshotFile(PgSession& pg, const std::string& file,
                               std::function<bool()> stopped) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  if (rc != SQLITE_OK) return failure(sqlite3_errmsg(db));
  // The file is thrown away when the copy fails: no journal is needed while it is written.
  CV_TRY(execPlain(db, "PRAGMA journal_mode = OFF"));
  CV_TRY(execPlain(db, "PRAGMA synchronous = OFF"));
  for (const std::string& table : programTableStatements())
    CV_TRY(execPlain(db, table));
  CV_TRY(execPlain(db, "BEGIN"));
  PgTableReader reader(pg, std::move(stopped));
  SqliteTableWriter writer(db);
  CV_TRY(copyTables(reader, writer, {}));
  CV_TRY(execPlain(db, "COMMIT"));
  sqlite3_close(db);
  closer.db = nullptr;
  CV_TRY(Manager::prepareFile(file));
  // A file of VACUUM INTO's making keeps a rollback journal: whoever opens a backup leaves no
  // write-ahead log beside it.
  sqlite3* opened = nullptr;
  if (sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string text = sqlite3_errmsg(opened);
    sqlite3_close(opened);
    return failure(text);
  }
  auto journal = execPlain(opened, "PRAGMA journal_mode = DELETE");
  sqlite3_close(opened);
  return journal;
}

std::string quotedTableList() {
  std::string list;
  for (const ProgramTable& table : programTables())
    list += (list.empty() ? "\"" : ", \"") + table.name + "\"";
  return list;
}

// The indexes schema.sql creates, dropped before a bulk copy and created again after it.
const std::vector<std::string>& schemaIndexes() {
  static const auto names = [] {
    static const std::regex kIndex(R"(CREATE (?:UNIQUE )?INDEX IF NOT EXISTS (\w+))");
    std::vector<std::string> list;
    const std::string script(kSchemaSql);
    for (std::sregex_iterator it(script.begin(), script.end(), kIndex), end; it != end; ++it)
      list.push_back((*it)[1].str());
    return list;
  }();
  return names;
}

void removeSnapshotFile(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    CV_IGNORE(platform::removeFile(file + suffix));
}

} // namespace

void Manager::setBackupFolder(std::string dir) {
  backupDir_ = std::move(dir);
  for (const std::string& name : platform::fileNamesIn(backupDir_))
    if (name.find(".partial-") != std::string::npos)
      removeSnapshotFile(platform::joinPath(backupDir_, name));
  const std::string above = platform::parentPath(backupDir_);
  for (const std::string& name : platform::fileNamesIn(above))
    if (name.starts_with(kSafetyPartialPrefix)) removeSnapshotFile(platform::joinPath(above, name));
}

Result<void> Manager::backupPostgres(const std::string& target) {
  std::unique_lock snapshot(snapshotMu_, std::try_to_lock);
  if (!snapshot) return failure(kBackupBusyText);
  {
    std::lock_guard lock(readerMu_);
    if (backupsStopped_) return failure("程序正在退出，未生成备份");
  }
  // A session of its own reads one snapshot while the program's session goes on writing.
  auto session = PgSession::connect(pgAddress_);
  if (!session) return failure("生成备份文件失败: " + session.error().msg);
  PgSession& pg = **session;
  CV_TRY_PREFIX("生成备份文件失败: ",
                pg.script("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SELECT 1"));
  CV_TRY(probe("snapshot"));
  auto stopped = [this] {
    std::lock_guard lock(readerMu_);
    return backupsStopped_;
  };
  return writeBackup(target, path_,
                     [&](const std::string& file) { return writeSnapshotFile(pg, file, stopped); });
}

Result<void>
Manager::replaceTablesFrom(const std::string& source, bool immutable,
                           const std::function<Result<void>(std::string_view)>& afterTable) {
  CV_TRY(platform::File::open(source, platform::File::Mode::Read));
  sqlite3* file = nullptr;
  const int rc = immutable ? sqlite3_open_v2(immutableUri(source).c_str(), &file,
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                           : sqlite3_open_v2(source.c_str(), &file, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{file};
  if (rc != SQLITE_OK) return failure(std::string("打开备份文件失败: ") + sqlite3_errmsg(file));

  // No trigger runs per copied row (the ids' sequences and the derived tables are set once
  // afterwards), and the indexes are built once over all rows.
  const std::string tables = quotedTableList();
  std::string prepare;
  for (const ProgramTable& table : programTables())
    prepare += "ALTER TABLE \"" + table.name + "\" DISABLE TRIGGER USER;\n";
  const PgResult derived = CV_TRY(
      pg_->query("SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"));
  for (int r = 0; r < PQntuples(derived.get()); ++r) {
    const std::string name = PQgetvalue(derived.get(), r, 0);
    if (!isSharedServerTable(name) &&
        std::none_of(programTables().begin(), programTables().end(),
                     [&](const ProgramTable& t) { return t.name == name; }))
      prepare += "DROP TABLE \"" + name + "\" CASCADE;\n";
  }
  prepare += "TRUNCATE " + tables + ";\n";
  for (const std::string& index : schemaIndexes())
    prepare += "DROP INDEX IF EXISTS \"" + index + "\";\n";
  CV_TRY(pg_->script(prepare));

  bool stoppedByCaller = false;
  SqliteTableReader reader(file);
  PgTableWriter writer(*pg_);
  if (auto copied = copyTables(reader, writer,
                               [&](std::string_view table) -> Result<void> {
                                 auto told = afterTable ? afterTable(table) : Result<void>{};
                                 stoppedByCaller = !told;
                                 return told;
                               });
      !copied)
    return stoppedByCaller ? copied : tl::unexpected(misfit(copied.error()));

  Conn c = unlockedConn();
  if (auto built = createPostgresSchema(c); !built) return tl::unexpected(misfit(built.error()));
  std::string enable;
  for (const ProgramTable& table : programTables())
    enable += "ALTER TABLE \"" + table.name + "\" ENABLE TRIGGER USER;\n";
  return pg_->script(enable);
}

Result<void> Manager::copyFileIntoPostgres(const std::string& source,
                                           const TableCopied& afterTable) {
  std::unique_lock lock(connMu_);
  CV_TRY(beginPostgresWrite());
  auto copied = [&]() -> Result<void> {
    CV_TRY(replaceTablesFrom(source, false, [&](std::string_view table) {
      Conn c = unlockedConn();
      return afterTable(table, c);
    }));
    return pg_->commit();
  }();
  if (!copied && pg_->inTransaction()) CV_IGNORE(pg_->script("ROLLBACK"));
  CV_IGNORE(pg_->forgetStatements());
  return copied;
}

Result<void> Manager::restorePostgres(const std::string& from, std::string* safetyCopy) {
  CV_TRY(Inspect(from));
  std::unique_lock snapshot(snapshotMu_, std::try_to_lock);
  if (!snapshot) return failure(kBackupBusyText);
  CV_TRY(probe("inspected"));
  if (backupDir_.empty()) return failure("恢复前生成安全备份失败: 未设置备份目录");
  if (auto made = platform::makeDirectories(backupDir_); !made)
    return failure(platform::reasonOf(made.error()));

  // From here to the commit no request of this process reaches the connection, and no other
  // process reads or writes a program table.
  std::unique_lock lock(connMu_);
  std::string partial;
  bool safetyFailed = false;
  auto restored = [&]() -> Result<void> {
    CV_TRY(beginPostgresWrite());
    CV_TRY(pg_->script("LOCK TABLE " + quotedTableList() + " IN ACCESS EXCLUSIVE MODE"));
    auto safetyWritten = [&]() -> Result<void> {
      partial =
          CV_TRY(platform::createTempFile(platform::parentPath(backupDir_), kSafetyPartialPrefix));
      return writeSnapshotFile(*pg_, partial, {});
    }();
    if (!safetyWritten) {
      safetyFailed = true;
      return failure("恢复前生成安全备份失败: " + safetyWritten.error().msg);
    }
    CV_TRY(replaceTablesFrom(from, true, [](std::string_view) { return probe("copy"); }));
    const std::string safety = safetyCopyPath(backupDir_);
    platform::File out = CV_TRY(platform::File::open(partial, platform::File::Mode::Update));
    CV_TRY(out.syncAndClose());
    CV_TRY(platform::replaceFile(partial, safety));
    partial.clear();
    platform::syncDirectory(backupDir_);
    if (safetyCopy) *safetyCopy = safety;
    CV_TRY(probe("safety-copied"));
    return pg_->commit();
  }();
  if (!restored && pg_->inTransaction()) CV_IGNORE(pg_->script("ROLLBACK"));
  if (!partial.empty()) removeSnapshotFile(partial);
  CV_IGNORE(pg_->forgetStatements());
  if (!restored) {
    if (safetyFailed || restored.error().msg.starts_with(kMisfitText)) return restored;
    return failure("恢复失败，已回滚到恢复前数据: " + restored.error().msg);
  }
  return probe("swapped");
}

} // namespace cv
