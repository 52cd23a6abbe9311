// The one SQLite connection of the process: opening, configuring and migrating the file, and
// handing out the connection for a statement or a transaction.
#pragma once

#include "base/result.h"
#include "platform/files.h"
#include "storage/change_journal.h"
#include "storage/conn.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace cv {

class PgSession;
class StatementCache;

// The answer of every statement once the database file was moved away or deleted.
inline constexpr const char* kFileGoneText = "数据库文件已被移动或删除，请重启程序";
// The answer of a backup or restore asked for while another backup is being written.
inline constexpr const char* kBackupBusyText = "已有备份正在生成，请稍后";

class Manager {
public:
  // Rows that areas above storage need in every database (the administrator account). Runs
  // after the schema and the storage's own seed rows, on every open and after a restore.
  using SeedRows = std::function<Result<void>(Conn&)>;

  // Told the step of a long migration (building the indexes a file from an older version
  // lacks): a short text such as "正在建立索引（3/12）…".
  using Progress = std::function<void(const std::string& step)>;

  // Creates the folder of `path`, opens the file with the connection settings, creates the
  // schema and seeds the rows that must exist (then `seedRows`, when given). On a file that
  // holds data already, each index or derived table that has to be built is a step told to
  // `onProgress`.
  static Result<std::unique_ptr<Manager>> Open(const std::string& path, SeedRows seedRows = {},
                                               Progress onProgress = {});
  ~Manager();

  // The database file, or on PostgreSQL the server's address without its password.
  const std::string& Path() const { return path_; }
  Engine engine() const { return pg_ ? Engine::postgresql : Engine::sqlite; }

  // The connection for one statement or a few reads that need no transaction. Blocks while a
  // transaction or a restore holds it. Never call while this thread holds a Conn. When the file
  // at Path() is no longer the one that was opened, the handle is closed and every statement
  // fails with kFileGoneText.
  Conn DB();
  // Begins an immediate transaction that holds the connection until commit or destruction.
  // Fails with the reply text "数据库繁忙，请重试" when the file stays locked past the busy
  // timeout (kFileGoneText once the file has left its path), so an endpoint passes the
  // failure on with CV_TRY.
  Result<Transaction> begin();
  Result<void> Close();

  // Whether this process does the work done once per database (the background pricing, the
  // daily backup): always on a file; on PostgreSQL, where several program servers may share
  // the database, only the one whose connection holds the database's work lock, taken here
  // when free and kept while the connection lives (another server takes it over when this
  // one ends).
  bool leadsSharedWork();

  // Has the change journal record the writes to `table` (see ChangeJournal), for figures kept
  // between requests. Call at start-up, before the first mark is taken.
  void follow(std::string_view table);

  // Writes a consistent copy of the live database to the new file `target` (backup.cpp). The
  // copy is read on a connection of its own, so writers go on meanwhile; it is built beside the
  // target and moved to its name once complete. A file already at `target` is never replaced
  // ("文件已存在，请换一个文件名"). One backup at a time: kBackupBusyText while another runs.
  Result<void> BackupTo(const std::string& target);
  // Replaces the live database with the backup at `source`: checks it, builds a new file of
  // the program's own schema holding the backup's rows, takes a safety copy into the folder
  // "backups" beside the database (its path is put in `safetyCopy` once written) and swaps the
  // file while no request can use the connection, then reopens and migrates. A failure leaves
  // the data from before.
  Result<void> RestoreFrom(const std::string& source, std::string* safetyCopy = nullptr);
  // Ends a backup being written (its unfinished file is removed) and refuses every later one
  // ("程序正在退出，未生成备份"); returns once no backup runs. For shutdown, before Close.
  void stopBackups();
  // The first half of stopBackups: asks the backup being written to end, without waiting.
  void interruptBackups();

  // Opens and migrates the file at `path` (which builds its indexes and derived tables) and
  // closes it again, without the start-up cleaning beside it: a restore's rebuilt file.
  static Result<void> prepareFile(const std::string& path);
  // Builds at `rebuilt` a new file of the program's own schema holding the rows of the backup
  // at `source` (backup.cpp).
  static Result<void> rebuildFrom(const std::string& source, const std::string& rebuilt);

  // On PostgreSQL, where no file is beside the database: the folder safety copies go into.
  // Removes what an interrupted restore or backup left there.
  void setBackupFolder(std::string dir);
  // On PostgreSQL: replaces every program table's rows with those of the SQLite file `source`
  // in one transaction (backup.cpp), then builds the derived tables again. `afterTable` is told
  // each table once its rows are in, with the transaction's connection. For the move of a file
  // into an empty database.
  using TableCopied = std::function<Result<void>(std::string_view table, Conn& db)>;
  Result<void> copyFileIntoPostgres(const std::string& source, const TableCopied& afterTable);

private:
  Manager(std::string path, SeedRows seedRows, Progress onProgress);
  Result<void> open();    // runs with connMu_ held or before the manager is shared
  Result<void> migrate(); // same
  // The PostgreSQL half of migrate: refuses a database of another program before it writes.
  Result<void> migratePostgres(Conn& c);
  // The schema's scripts and the seed rows on PostgreSQL, inside the caller's transaction.
  Result<void> createPostgresSchema(Conn& c);
  // Creates the rows every database must hold (both engines).
  Result<void> seed(Conn& c);
  // BEGIN and the writer lock of the database (runs with connMu_ held).
  Result<void> beginPostgresWrite();
  // The PostgreSQL halves of BackupTo and RestoreFrom.
  Result<void> backupPostgres(const std::string& target);
  Result<void> restorePostgres(const std::string& from, std::string* safetyCopy);
  // Inside a transaction holding every program table: their rows replaced by those of the file
  // at `source` (opened as it lies on disk when `immutable`).
  Result<void> replaceTablesFrom(const std::string& source, bool immutable,
                                 const std::function<Result<void>(std::string_view)>& afterTable);
  void closeHandle();
  // True while the file at path_ is the one the handle has open (runs with connMu_ held).
  bool fileInPlace() const;
  // Closes the handle of a file that was moved or deleted (runs with connMu_ held).
  void closeMovedFile();
  // The connection without taking connMu_, for callers that already hold it.
  Conn unlockedConn();

  // Opens the connection a snapshot is read on and registers it for stopBackups.
  Result<sqlite3*> openSnapshotReader();
  void closeSnapshotReader(sqlite3* reader);

  const std::string path_;
  const SeedRows seedRows_;
  const Progress onProgress_;
  std::mutex connMu_; // the connection: one statement or one transaction at a time
  sqlite3* db_ = nullptr;
  std::optional<platform::FileIdentity> fileIdentity_; // of the file db_ opened
  bool fileGone_ = false; // the file was moved or deleted while open; guarded by connMu_
  std::unique_ptr<StatementCache> cache_;
  std::unique_ptr<PgSession> pg_; // on PostgreSQL, in place of db_
  std::string pgAddress_;         // its address, password included, for a backup's own session
  std::string backupDir_;         // on PostgreSQL, see setBackupFolder
  ChangeJournal journal_;
  std::mutex snapshotMu_; // held by the one backup or restore running
  std::mutex readerMu_;   // guards snapshotReader_ and backupsStopped_
  sqlite3* snapshotReader_ = nullptr;
  bool backupsStopped_ = false;
};

} // namespace cv
