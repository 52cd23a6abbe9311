/*
 * Opens either a PostgreSQL session or an SQLite handle, chosen by the form of the address, and
 * lends it out as a Conn together with the object's own mutex, statement cache and journal.
 */
#include "storage/direct_connection.h"

#include "storage/postgres/pg_schema.h"
#include "storage/postgres/pg_session.h"
#include "storage/schema_sql.h"
#include "storage/statement_cache.h"

#include <sqlite3.h>

namespace cv {

DirectConnection::DirectConnection() : cache_(std::make_unique<StatementCache>()) {}

DirectConnection::~DirectConnection() {
  // The cached statements go first, since SQLite keeps a connection alive until its last statement
  // is finalized.
  cache_->clear();
  if (db_) sqlite3_close_v2(db_);
}

Result<std::unique_ptr<DirectConnection>> DirectConnection::open(const std::string& pathOrAddress,
                                                                 bool readOnly) {
  std::unique_ptr<DirectConnection> c(new DirectConnection());
  if (isPostgresAddress(pathOrAddress)) {
    c->pg_ = CV_TRY(PgSession::connect(pathOrAddress));
    c->pg_->setKeyedTables(keyedTables(kSchemaSql));
    return c;
  }
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // SQLite usually leaves a handle even on failure; its message is read here and the destructor
  // closes it.
  if (sqlite3_open_v2(pathOrAddress.c_str(), &c->db_, flags, nullptr) != SQLITE_OK)
    return failure("cannot open " + pathOrAddress + ": " +
                   (c->db_ ? sqlite3_errmsg(c->db_) : "out of memory"));
  sqlite3_busy_timeout(c->db_, 5000);
  return c;
}

Conn DirectConnection::conn() {
  return Conn(&mu_, &db_, cache_.get(), &journal_, pg_.get());
}

} // namespace cv
