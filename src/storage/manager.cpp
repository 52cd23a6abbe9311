#include "storage/manager.h"

#include "platform/files.h"
#include "storage/backup.h"
#include "storage/derived_tables.h"
#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_session.h"
#include "storage/schema_sql.h"
#include "storage/statement_cache.h"

#include <sqlite3.h>

namespace cv {

Manager::Manager(std::string path, SeedRows seedRows, Progress onProgress)
    : path_(std::move(path)), seedRows_(std::move(seedRows)), onProgress_(std::move(onProgress)),
      cache_(std::make_unique<StatementCache>()) {}

Manager::~Manager() {
  closeHandle();
}

Result<std::unique_ptr<Manager>> Manager::Open(const std::string& path, SeedRows seedRows,
                                               Progress onProgress) {
  if (isPostgresAddress(path)) {
    std::unique_ptr<Manager> m(
        new Manager(addressWithoutPassword(path), std::move(seedRows), std::move(onProgress)));
    m->pg_ = CV_TRY(PgSession::connect(path));
    m->pgAddress_ = path;
    m->pg_->setKeyedTables(keyedTables(kSchemaSql));
    CV_TRY(m->migrate());
    return m;
  }
  if (const std::string dir = platform::parentPath(path); !dir.empty())
    CV_TRY(platform::makeDirectories(dir));
  removeLeftovers(path);
  removeAsideFiles(path);
  std::unique_ptr<Manager> m(new Manager(path, std::move(seedRows), std::move(onProgress)));
  CV_TRY(m->open());
  if (auto migrated = m->migrate(); !migrated) {
    m->closeHandle();
    return tl::unexpected(migrated.error());
  }
  return m;
}

Result<void> Manager::prepareFile(const std::string& path) {
  Manager m(path, {}, {});
  CV_TRY(m.open());
  CV_TRY(m.migrate());
  return m.Close();
}

Result<void> Manager::open() {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  auto settingsFailed = [&](std::string cause) {
    sqlite3_close_v2(db);
    return failure("初始化数据库参数失败: " + cause);
  };
  if (rc != SQLITE_OK) return settingsFailed(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  // The first pragma is the first statement that touches the file. The page cache of the one
  // connection is 8 MB whatever the library was built with: the hot pages of the lists' indexes
  // stay in it, and the process stays small on a file of any size.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000",
        "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-8192"}) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      return settingsFailed(sqlite3_errmsg(db));
  }
  journal_.attach(db);
  db_ = db;
  fileIdentity_ = platform::fileIdentity(path_);
  fileGone_ = false;
  return {};
}

void Manager::closeMovedFile() {
  // Writes to a file that is no longer at the path would answer success and be lost, and the
  // write-ahead log beside the path would be applied to whatever file stands there now. SQLite
  // neither checkpoints nor removes the log when it closes a moved file, so the log is written
  // into the file it belongs to here and the emptied log is removed from the path.
  sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  closeHandle();
  fileGone_ = true;
  if (auto wal = platform::fileStatus(path_ + "-wal");
      wal && wal->kind == platform::FileKind::Regular && wal->size == 0) {
    CV_IGNORE(platform::removeFile(path_ + "-wal"));
    CV_IGNORE(platform::removeFile(path_ + "-shm"));
  }
}

bool Manager::fileInPlace() const {
  // Where an open file cannot leave its path the check would only cost a file handle per
  // statement (and under wine every such handle stays open while the file is locked).
  if (!platform::openFilesCanMove()) return true;
  return fileIdentity_ && platform::fileIdentity(path_) == fileIdentity_;
}

void Manager::closeHandle() {
  pg_.reset();
  cache_->clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Conn Manager::DB() {
  Conn conn(&connMu_, &db_, cache_.get(), &journal_, pg_.get());
  if (pg_) return conn;
  if (conn.db_ && !fileInPlace()) {
    closeMovedFile();
    conn.db_ = nullptr;
  }
  if (fileGone_) conn.closedText_ = kFileGoneText;
  return conn;
}

Conn Manager::unlockedConn() {
  return Conn(nullptr, &db_, cache_.get(), &journal_, pg_.get());
}

// The writer lock of a database on PostgreSQL, held by a transaction until it ends.
constexpr int64_t kWriterLock = 0x436f7276;

Result<void> Manager::beginPostgresWrite() {
  // One writing transaction at a time across every process on the database, as SQLite's
  // BEGIN IMMEDIATE takes the file's write lock: what a transaction reads stays true until
  // it commits, whoever else writes.
  if (!pg_->script("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kWriterLock) + ")")) {
    CV_IGNORE(pg_->script("ROLLBACK"));
    return failure("数据库繁忙，请重试");
  }
  return {};
}

Result<Transaction> Manager::begin() {
  Conn conn = DB();
  if (pg_) {
    CV_TRY(beginPostgresWrite());
    return Transaction(std::move(conn));
  }
  // A file that left its path is worth saying; anything else that stops BEGIN is a busy file.
  if (!conn.exec("BEGIN IMMEDIATE"))
    return failure(fileGone_ ? kFileGoneText : "数据库繁忙，请重试");
  return Transaction(std::move(conn));
}

// The lock of the work done once per database, held by one connection at a time.
constexpr const char* kHoldsWorkLock = R"(
SELECT COUNT(1)
FROM pg_locks
WHERE locktype = 'advisory'
  AND classid = 0 AND objid = 1131376247 AND objsubid = 1
  AND pid = pg_backend_pid()
  AND granted)";
constexpr const char* kTakeWorkLock =
    "SELECT CASE WHEN pg_try_advisory_lock(1131376247) THEN 1 ELSE 0 END";

bool Manager::leadsSharedWork() {
  if (!pg_) return true;
  Conn c = DB();
  // Asked first, so that the lock is taken once and not stacked up by every call.
  if (const auto held = c.queryInt(kHoldsWorkLock); !held || *held > 0) return held.has_value();
  const auto taken = c.queryInt(kTakeWorkLock);
  return taken && *taken == 1;
}

void Manager::follow(std::string_view table) {
  std::lock_guard lock(connMu_);
  journal_.follow(table);
}

Result<void> Manager::Close() {
  std::lock_guard lock(connMu_);
  pg_.reset();
  cache_->clear();
  if (!db_) return {};
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return failure(sqlite3_errmsg(db_));
  db_ = nullptr;
  return {};
}

} // namespace cv
