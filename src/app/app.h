// The application object: start-up and shutdown of everything the page talks to, and the
// five methods bound to the page.
#pragma once

#include "app/shell_context.h"
#include "areas/stats/recent_orders.h"
#include "auth/sessions.h"
#include "base/paths.h"
#include "base/result.h"
#include "http/handler.h"
#include "http/server.h"
#include "http/stations.h"
#include "storage/backup.h"
#include "storage/manager.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace cv {

class App {
public:
  App();
  ~App();

  // Lays out the data folder, opens the database, creates the login sessions and the API
  // handler and starts the API. Runs once; on failure only GetStartupError has something to
  // say. `ctx` may be null (the window-less server mode).
  void startup(ShellContext* ctx, PageLookup page = {});
  // Ends the listening for other PCs and closes the database.
  void shutdown();

  // Lets start-up create a new, empty database where the file is missing although the data
  // folder holds what the program leaves there (the --new-database flag). Call before startup.
  void allowNewDatabase() { newDatabaseAllowed_ = true; }
  // Runs on the PostgreSQL database at `address` (postgresql://USER[:PASSWORD]@HOST[:PORT]/DB)
  // instead of the data folder's file (the --database flag; otherwise the environment
  // variable CORVANTA_DATABASE). Call before startup.
  void useDatabase(std::string address) { databaseAddress_ = std::move(address); }
  // After start-up stopped at a missing database file: "restore" puts the newest backup in its
  // place (rebuilt like any restore), "new" lets a new database be created; then starts again.
  // Fails with the reason, or with the new start-up's error.
  Result<void> RecoverDatabase(const std::string& choice);

  // Both wait until startup() has finished.
  std::string GetAPIBase();
  std::string GetStartupError();
  // What start-up is doing now when it takes long (building the indexes of a file from an
  // older version), else "". Answers at once, so the boot screen can show it while it waits.
  std::string GetStartupProgress();
  std::string GetVersion() const { return "1.0.0"; }
  // The connections and requests the API on this PC holds at this moment, for tests that wait
  // until requests are in (zero before start-up).
  ConnectionPool::Load apiLoad() { return server_ ? server_->load() : ConnectionPool::Load{}; }
  // Fail with "窗口尚未就绪" until the shell handed over its context.
  Result<std::string> SaveFileDialog(const std::string& defaultName, const std::string& filterName,
                                     const std::string& pattern);
  Result<std::string> OpenFileDialog(const std::string& filterName, const std::string& pattern);

private:
  void finishStartup(std::string apiBase, std::string startErr);
  // Reads ahead what the first screens show, then keeps the reports' kept sums up to date with
  // the writes; runs on keptSums_ until shutdown.
  void runKeptSumsUpkeep();
  // Makes the daily automatic backup at the first quiet moment once it is due; runs on
  // dailyBackup_ until shutdown.
  void runDailyBackups();
  // Ends and joins the background threads; safe to call more than once.
  void stopBackgroundWork();

  std::atomic<ShellContext*> ctx_{nullptr};
  PageLookup page_;
  bool newDatabaseAllowed_ = false;
  std::string databaseAddress_;
  std::optional<LostDatabase> lost_; // guarded by mu_; set when start-up stopped at a lost file
  config::Paths paths_;
  std::unique_ptr<Manager> dbm_;
  std::unique_ptr<auth::Service> auth_;
  std::unique_ptr<stats::KeptMonth> keptMonth_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<Stations> stations_; // the listeners for the shop's other PCs

  std::thread keptSums_;    // joined before the database closes
  std::thread dailyBackup_; // the same

  std::mutex mu_;
  std::condition_variable started_;
  bool startupDone_ = false; // guarded by mu_
  std::string apiBase_;      // guarded by mu_
  std::string startErr_;     // guarded by mu_
  bool stopping_ = false;    // guarded by mu_
  std::condition_variable stopWake_;
  std::string progress_; // guarded by mu_
};

} // namespace cv
