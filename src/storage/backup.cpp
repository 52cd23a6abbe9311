// Backup, inspection and restore of the database file.
//
// A backup is written by VACUUM INTO into a fresh temporary file beside the target and renamed
// over the target only once it is complete and flushed, so a failed backup never destroys the
// file that stood there. A restore takes a safety copy and replaces the live file while it
// holds the connection, so that no request sees or writes a half-replaced database and no write
// falls between the safety copy and the swap.
#include "storage/backup.h"

#include "base/clock.h"
#include "platform/file_identity.h"
#include "storage/manager.h"
#include "storage/schema_sql.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cv {
namespace fs = std::filesystem;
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

constexpr const char* kIntegrityCheck = "PRAGMA integrity_check(1)";

constexpr const char* kCountOrders = "SELECT COUNT(1) FROM live_order";
constexpr const char* kCountProducts = "SELECT COUNT(1) FROM base_product";
constexpr const char* kCountCustomers = "SELECT COUNT(1) FROM base_customer";
constexpr const char* kCountSessions = "SELECT COUNT(1) FROM live_session";

constexpr char kSqliteHeader[16] = "SQLite format 3"; // with its terminating zero byte

constexpr size_t kCopyBlock = 64 * 1024;

RestoreProbe& probeSlot() {
  static RestoreProbe probe;
  return probe;
}

Result<void> probe(std::string_view point) {
  const RestoreProbe& p = probeSlot();
  return p ? p(point) : Result<void>{};
}

std::string errnoText() {
  if (errno == ENOSPC) return std::string("磁盘空间不足（") + std::strerror(ENOSPC) + "）";
  return std::strerror(errno);
}

// Closes a descriptor when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Flushes a folder's entries, so that a rename in it survives a power cut. Best effort: some
// file systems cannot sync a folder.
void syncFolder(const fs::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
  if (d.fd >= 0) ::fsync(d.fd);
}

Result<void> syncAndClose(Fd& f) {
  if (::fsync(f.fd) != 0) return failure(errnoText());
  if (::close(f.release()) != 0) return failure(errnoText());
  return {};
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (!ea && !eb && ca == cb) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// True when writing `target` would replace the live database or one of its journal files,
// whose directory entries SQLite still relies on.
bool isLiveFile(const fs::path& target, const std::string& live) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (sameFile(target, live + suffix)) return true;
  return false;
}

// The snapshot of the connection `c` (held by the caller) written to `target`.
Result<void> writeBackup(Conn& c, const fs::path& target, const std::string& live) {
  if (isLiveFile(target, live))
    return failure("备份文件已存在且无法覆盖: 目标是当前正在使用的数据库文件");
  std::error_code ec;
  const fs::path dir = target.parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) return failure(ec.message());
  // An absolute name, so that SQLite never reads it as a URI; VACUUM INTO accepts an empty file.
  std::string tmp = fs::absolute(target).string() + ".partial-XXXXXX";
  Fd out{::mkostemp(tmp.data(), O_CLOEXEC)};
  if (out.fd < 0) return failure("生成备份文件失败: " + errnoText());
  auto written = [&]() -> Result<void> {
    CV_TRY_PREFIX("生成备份文件失败: ", c.exec(kVacuumInto, tmp));
    CV_TRY_PREFIX("生成备份文件失败: ", syncAndClose(out));
    if (::rename(tmp.c_str(), target.c_str()) != 0)
      return failure("备份文件已存在且无法覆盖: " + errnoText());
    return {};
  }();
  if (!written) {
    // SQLite journals the target while it writes it; a failure can leave that journal too.
    for (const char* suffix : {"", "-journal", "-wal"})
      ::unlink((tmp + suffix).c_str());
    return written;
  }
  syncFolder(dir.empty() ? fs::path(".") : dir);
  return {};
}

// Copies `source` over `dest` through a flushed temporary file and a rename, so that `dest` is
// either its old self or a complete copy.
Result<void> copyFile(const fs::path& source, const std::string& dest) {
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return failure("open " + source.string() + ": " + errnoText());
  const std::string tmp = dest + ".restore_tmp";
  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) return failure("open " + tmp + ": " + errnoText());
  auto copied = [&]() -> Result<void> {
    std::vector<char> block(kCopyBlock);
    for (;;) {
      const ssize_t n = ::read(in.fd, block.data(), block.size());
      if (n < 0) return failure("read " + source.string() + ": " + errnoText());
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out.fd, block.data() + done, static_cast<size_t>(n - done));
        if (w < 0) return failure("write " + tmp + ": " + errnoText());
        done += w;
      }
      CV_TRY(probe("copy"));
    }
    return syncAndClose(out);
  }();
  if (!copied) {
    ::unlink(tmp.c_str());
    return copied;
  }
  ::unlink((dest + "-wal").c_str());
  ::unlink((dest + "-shm").c_str());
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    const std::string why = errnoText();
    ::unlink(tmp.c_str());
    return failure("rename " + tmp + ": " + why);
  }
  syncFolder(fs::path(dest).parent_path());
  return {};
}

// "safety_YYYYMMDD_HHMMSS.db" in `dir`; a second restore within the same second gets a
// numbered name instead of replacing the first one's copy.
fs::path safetyCopyPath(const fs::path& dir) {
  std::string stamp = clock::now(); // YYYY-MM-DD HH:MM:SS
  std::erase_if(stamp, [](char ch) { return ch == '-' || ch == ':'; });
  std::replace(stamp.begin(), stamp.end(), ' ', '_');
  fs::path path = dir / ("safety_" + stamp + ".db");
  for (int n = 2; fs::exists(path); ++n)
    path = dir / ("safety_" + stamp + "_" + std::to_string(n) + ".db");
  return path;
}

// A file URI that opens `path` read-only as it lies on disk: no journal files are created or
// read beside it.
std::string immutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char ch : fs::absolute(path).string()) {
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
  std::tm tm{};
  localtime_r(&t, &tm);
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

// The tables and columns the program uses: those of its own schema, read once from a database
// in memory built from it.
const std::pair<std::set<std::string>, std::vector<std::string>>& programLayout() {
  static const auto layout = [] {
    std::pair<std::set<std::string>, std::vector<std::string>> tablesAndColumns;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr);
    for (auto& table : textColumn(db, kSelectTables).value_or(std::vector<std::string>{}))
      tablesAndColumns.first.insert(std::move(table));
    tablesAndColumns.second = textColumn(db, kSelectColumns).value_or(std::vector<std::string>{});
    sqlite3_close(db);
    return tablesAndColumns;
  }();
  return layout;
}

// Fails naming the first "table.column" the program uses that a table of the backup lacks.
// A table the backup lacks altogether is created by the migration after the restore.
Result<void> checkLayout(sqlite3* db) {
  const auto backupColumns = CV_TRY(textColumn(db, kSelectColumns));
  const auto backupTables = CV_TRY(textColumn(db, kSelectTables));
  const std::set<std::string> have(backupColumns.begin(), backupColumns.end());
  const std::set<std::string> tables(backupTables.begin(), backupTables.end());
  for (const std::string& column : programLayout().second) {
    const std::string table = column.substr(0, column.find('.'));
    if (tables.count(table) && !have.count(column))
      return failure("备份文件结构与当前版本不兼容：缺少 " + column);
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
  if (platform::fileIdentity(path) && !platform::isRegularFile(path))
    return failure("文件不是有效的 SQLite 数据库备份");
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return failure("无法读取备份文件: open " + path + ": " + errnoText());
  char header[16];
  if (::read(f.fd, header, sizeof header) != sizeof header ||
      std::memcmp(header, kSqliteHeader, sizeof header) != 0)
    return failure("文件不是有效的 SQLite 数据库备份");
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return failure("stat " + path + ": " + errnoText());
  BackupInfo info{path, static_cast<int64_t>(st.st_size), localTimeText(st.st_mtime)};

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

Result<void> Manager::BackupTo(const std::string& target) {
  Conn c = DB();
  if (fileGone_) return failure(kFileGoneText);
  if (!db_) return failure("数据库尚未就绪");
  return writeBackup(c, target, path_);
}

Result<void> Manager::RestoreFrom(const std::string& source) {
  std::error_code ec;
  const fs::path from = fs::absolute(source, ec);
  if (ec) return failure(ec.message());
  const fs::path live = fs::absolute(path_);
  if (strcasecmp(from.c_str(), live.c_str()) == 0 || sameFile(from, live))
    return failure("不能使用当前正在使用的数据库文件进行恢复");
  CV_TRY(Inspect(from.string()));
  CV_TRY(probe("inspected"));
  const fs::path backups = live.parent_path() / "backups";
  fs::create_directories(backups, ec);
  if (ec) return failure(ec.message());

  // From here to the end no request can reach the connection.
  std::unique_lock lock(connMu_);
  if (db_ && !fileInPlace()) return failure(kFileGoneText);
  if (!db_) return failure("恢复前生成安全备份失败: 数据库尚未就绪");
  const fs::path safety = safetyCopyPath(backups);
  {
    Conn c = unlockedConn();
    CV_TRY_PREFIX("恢复前生成安全备份失败: ", writeBackup(c, safety, path_));
  }
  CV_TRY(probe("safety-copied"));
  closeHandle();
  auto reopen = [this]() -> Result<void> {
    CV_TRY(open());
    return migrate();
  };
  if (auto copied = copyFile(from, path_); !copied) {
    // copyFile replaces the live file only by its last step, a rename, so the live file still
    // holds the data from before the restore: copying the safety copy back (which a full disk
    // would refuse) is not needed.
    if (auto reopened = reopen(); !reopened)
      return failure("恢复失败，重新打开数据库时出错: " + copied.error().msg + "；" +
                     reopened.error().msg);
    return failure("恢复失败，已回滚到恢复前数据: " + copied.error().msg);
  }
  if (auto reopened = reopen(); !reopened) {
    // The inspection should have refused such a file; the safety copy brings the old data back
    // rather than leaving a database the program cannot use.
    closeHandle();
    auto back = copyFile(safety, path_);
    auto again = back ? reopen() : Result<void>(tl::unexpected(back.error()));
    if (!again)
      return failure("恢复失败，回滚时出错: " + reopened.error().msg + "；" + again.error().msg);
    return failure("恢复失败，已回滚到恢复前数据: " + reopened.error().msg);
  }
  return {};
}

void removeLeftovers(const std::string& live) {
  std::error_code ec;
  fs::remove(live + ".restore_tmp", ec);
  const fs::path backups = fs::absolute(live, ec).parent_path() / "backups";
  for (const auto& entry : fs::directory_iterator(backups, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial-") != std::string::npos) fs::remove(entry.path(), ec);
  }
}

} // namespace cv
