#include "app/app.h"
#include "app/route_table.h"
#include "areas/backup/daily_backup.h"
#include "areas/lan/lan.h"
#include "areas/users/users.h"
#include "platform/files.h"
#include "platform/os.h"

#include <algorithm>
#include <iostream>

namespace cv {
namespace {

// The daily backup waits for this long without requests, so that it never holds up the work
// of the moment, and looks again this often.
constexpr auto kQuietBeforeBackup = std::chrono::seconds(30);
constexpr auto kBackupCheckInterval = std::chrono::seconds(30);
// The kept sums that the reports read are brought up to date with the writes this often.
constexpr auto kKeptSumsInterval = std::chrono::seconds(5);

} // namespace

App::App() = default;
App::~App() {
  stopBackgroundWork();
  if (stations_) stations_->stop();
  if (server_) server_->stop();
}

void App::stopBackgroundWork() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (keptSums_.joinable()) keptSums_.join();
  if (dailyBackup_.joinable()) dailyBackup_.join();
}

void App::runKeptSumsUpkeep() {
  readAhead(*handler_);
  std::unique_lock lock(mu_);
  while (!stopWake_.wait_for(lock, kKeptSumsInterval, [this] { return stopping_; })) {
    lock.unlock();
    keepKeptSumsUp(*handler_);
    lock.lock();
  }
}

void App::runDailyBackups() {
  const auto started = std::chrono::steady_clock::now();
  std::unique_lock lock(mu_);
  while (!stopWake_.wait_for(lock, kBackupCheckInterval, [this] { return stopping_; })) {
    // Stations count: a packer at another PC is work of the moment too.
    if (std::min(server_->quietFor(), stations_->quietFor()) < kQuietBeforeBackup) continue;
    lock.unlock();
    if (!dbm_->leadsSharedWork()) {
      lock.lock();
      continue;
    }
    if (auto made = backup::runDailyBackup(*handler_, std::chrono::steady_clock::now() - started);
        !made)
      std::cerr << "自动备份失败：" << made.error().msg << std::endl;
    lock.lock();
  }
}

// The start-up error for a database file that is missing beside the program's traces.
std::string lostDatabaseText(const LostDatabase& lost) {
  if (lost.backups == 0)
    return "未找到数据库文件，数据目录中留有本程序的文件，请找回数据库文件，或以 --new-database "
           "新建";
  return "未找到数据库文件，发现 " + std::to_string(lost.backups) + " 个备份（最新 " +
         platform::fileName(lost.newest) + "，" + lost.newest_time +
         "），请从备份恢复，或以 --new-database 新建";
}

void App::startup(ShellContext* ctx, PageLookup page) {
  ctx_ = ctx;
  page_ = page;
  const std::string address =
      !databaseAddress_.empty()
          ? databaseAddress_
          : platform::environmentVariable("CORVANTA_DATABASE").value_or(std::string());
  auto paths = config::Locate();
  if (!paths) return finishStartup("", "创建程序数据目录失败：" + paths.error().msg);
  // SQLite's locks do not hold on a shared folder: two PCs writing the file there corrupt it.
  // Refused before anything is written there.
  if (address.empty() && platform::isNetworkPath(paths->DBPath))
    return finishStartup("", "数据库文件不能放在网络共享盘上");
  if (auto made = config::createFolders(*paths); !made)
    return finishStartup("", "创建程序数据目录失败：" + made.error().msg);
  paths_ = *paths;
  // A file that was moved or deleted must not silently become an empty database.
  if (!newDatabaseAllowed_ && address.empty())
    if (auto lost = findLostDatabase(paths_.DBPath, paths_.BackupDir,
                                     platform::joinPath(paths_.LogsDir, kBackupListFile))) {
      {
        std::lock_guard lock(mu_);
        lost_ = lost;
      }
      return finishStartup("", lostDatabaseText(*lost));
    }
  auto dbm = Manager::Open(address.empty() ? paths_.DBPath : address, users::seedAdministrator,
                           [this](const std::string& step) {
                             std::cout << step << std::endl;
                             std::lock_guard lock(mu_);
                             progress_ = step;
                           });
  if (!dbm) return finishStartup("", "初始化数据库失败：" + dbm.error().msg);
  dbm_ = std::move(*dbm);
  if (dbm_->engine() == Engine::postgresql) dbm_->setBackupFolder(paths_.BackupDir);
  // Servers that share a PostgreSQL database share its logins.
  auth_ = std::make_unique<auth::Service>(dbm_->engine() == Engine::postgresql ? address : "");
  keptMonth_ = std::make_unique<stats::KeptMonth>(*dbm_);
  stations_ = std::make_unique<Stations>(routeTable(), page);
  handler_ =
      std::make_unique<Handler>(Handler{*dbm_, *auth_, paths_, *keptMonth_, stations_.get()});
  server_ = std::make_unique<Server>(*handler_, routeTable(), std::move(page));
  auto base = server_->Start();
  if (!base) return finishStartup("", "启动本地服务失败：" + base.error().msg);
  std::cout << "Corvanta 本机服务已启动: " << *base << std::endl;
  if (auto lan = lan::resumeLanAccess(*handler_); !lan)
    std::cerr << "局域网访问未能开启：" << lan.error().msg << std::endl;
  else
    for (const auto& url : *lan)
      std::cout << "局域网访问已开启: " << url << std::endl;
  keptSums_ = std::thread([this] { runKeptSumsUpkeep(); });
  dailyBackup_ = std::thread([this] { runDailyBackups(); });
  finishStartup(*base, "");
}

Result<void> App::RecoverDatabase(const std::string& choice) {
  std::optional<LostDatabase> lost;
  {
    std::lock_guard lock(mu_);
    lost = lost_;
  }
  if (!lost) return failure("数据库文件无需恢复");
  if (choice == "restore") {
    if (lost->newest.empty()) return failure("没有可恢复的备份");
    CV_TRY_PREFIX("从备份恢复失败：", restoreMissingDatabase(lost->newest, paths_.DBPath));
  } else if (choice == "new") {
    newDatabaseAllowed_ = true;
  } else {
    return failure("未知的恢复方式：" + choice);
  }
  {
    std::lock_guard lock(mu_);
    lost_.reset();
    startupDone_ = false;
  }
  startup(ctx_, page_);
  if (const std::string err = GetStartupError(); !err.empty()) return failure(err);
  return {};
}

std::string App::GetStartupProgress() {
  std::lock_guard lock(mu_);
  return startupDone_ ? "" : progress_;
}

// Each return from startup() must come through here, or GetAPIBase and GetStartupError would wait
// forever.
void App::finishStartup(std::string apiBase, std::string startErr) {
  {
    std::lock_guard lock(mu_);
    apiBase_ = std::move(apiBase);
    startErr_ = std::move(startErr);
    startupDone_ = true;
  }
  started_.notify_all();
}

// The servers first: the requests already received here are answered, and a backup one of
// them writes is finished, before the daily backup is waited for and the database closed.
void App::shutdown() {
  if (server_) server_->stop();
  if (stations_) stations_->stop();
  stopBackgroundWork();
  if (dbm_) dbm_->stopBackups();
  if (dbm_) CV_IGNORE(dbm_->Close());
}

std::string App::GetAPIBase() {
  std::unique_lock lock(mu_);
  started_.wait(lock, [this] { return startupDone_; });
  return apiBase_;
}

std::string App::GetStartupError() {
  std::unique_lock lock(mu_);
  started_.wait(lock, [this] { return startupDone_; });
  return startErr_;
}

Result<std::string> App::SaveFileDialog(const std::string& defaultName,
                                        const std::string& filterName, const std::string& pattern) {
  ShellContext* ctx = ctx_;
  if (!ctx) return failure("窗口尚未就绪");
  return ctx->saveFileDialog(
      {"选择保存位置", defaultName, filterName, pattern.empty() ? "*.*" : pattern});
}

Result<std::string> App::OpenFileDialog(const std::string& filterName, const std::string& pattern) {
  ShellContext* ctx = ctx_;
  if (!ctx) return failure("窗口尚未就绪");
  return ctx->openFileDialog({"选择文件", "", filterName, pattern.empty() ? "*.*" : pattern});
}

} // namespace cv
