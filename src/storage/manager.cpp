#include "storage/manager.h"

#include "platform/files.h"
#include "storage/statement_cache.h"

#include <sqlite3.h>

namespace cv {

Manager::Manager(std::string path, SeedRows seedRows)
    : path_(std::move(path)), seedRows_(std::move(seedRows)),
      cache_(std::make_unique<StatementCache>()) {}

Manager::~Manager() {
  closeHandle();
}

Result<std::unique_ptr<Manager>> Manager::Open(const std::string& path, SeedRows seedRows) {
  if (const std::string dir = platform::parentPath(path); !dir.empty())
    CV_TRY(platform::makeDirectories(dir));
  std::unique_ptr<Manager> m(new Manager(path, std::move(seedRows)));
  CV_TRY(m->open());
  if (auto migrated = m->migrate(); !migrated) {
    m->closeHandle();
    return tl::unexpected(migrated.error());
  }
  return m;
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
  // The first pragma is the first statement that touches the file.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                             "PRAGMA busy_timeout=5000", "PRAGMA foreign_keys=ON"}) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      return settingsFailed(sqlite3_errmsg(db));
  }
  journal_.attach(db);
  db_ = db;
  return {};
}

void Manager::closeHandle() {
  cache_->clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Conn Manager::DB() {
  return Conn(Conn::acquire(connMu_), db_, cache_.get(), &journal_);
}

Conn Manager::unlockedConn() {
  return Conn(std::unique_lock<std::mutex>(), db_, cache_.get(), &journal_);
}

Result<Transaction> Manager::begin() {
  Conn conn = DB();
  CV_TRY(conn.exec("BEGIN IMMEDIATE"));
  return Transaction(std::move(conn));
}

Result<void> Manager::Close() {
  std::lock_guard lock(connMu_);
  cache_->clear();
  if (!db_) return {};
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) return failure(sqlite3_errmsg(db_));
  db_ = nullptr;
  return {};
}

} // namespace cv
