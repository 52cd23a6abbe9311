#include "app/app.h"
#include "app/route_table.h"
#include "areas/users/users.h"

#include <iostream>

namespace cv {

App::App() = default;
App::~App() {
  if (readAhead_.joinable()) readAhead_.join();
  if (server_) server_->stop();
}

void App::startup(ShellContext* ctx, PageLookup page) {
  ctx_ = ctx;
  auto paths = config::Load();
  if (!paths) return finishStartup("", "创建程序数据目录失败：" + paths.error().msg);
  paths_ = *paths;
  auto dbm = Manager::Open(paths_.DBPath, users::seedAdministrator);
  if (!dbm) return finishStartup("", "初始化数据库失败：" + dbm.error().msg);
  dbm_ = std::move(*dbm);
  auth_ = std::make_unique<auth::Service>();
  keptMonth_ = std::make_unique<stats::KeptMonth>(*dbm_);
  handler_ = std::make_unique<Handler>(Handler{*dbm_, *auth_, paths_, *keptMonth_});
  server_ = std::make_unique<Server>(*handler_, routeTable(), std::move(page));
  auto base = server_->Start();
  if (!base) return finishStartup("", "启动本地服务失败：" + base.error().msg);
  std::cout << "Corvanta 本机服务已启动: " << *base << std::endl;
  readAhead_ = std::thread([this] { readAhead(*handler_); });
  finishStartup(*base, "");
}

void App::finishStartup(std::string apiBase, std::string startErr) {
  {
    std::lock_guard lock(mu_);
    apiBase_ = std::move(apiBase);
    startErr_ = std::move(startErr);
    startupDone_ = true;
  }
  started_.notify_all();
}

void App::shutdown() {
  if (readAhead_.joinable()) readAhead_.join();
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
