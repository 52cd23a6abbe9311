// The first start of the program on a copy of a large file, as a user meets it: the time to
// the ready line, then the first login sent at once (while the start-up read-ahead works),
// and two more logins after it.
//
//   first_login_bench SOURCE.db [WORK-DIR [--keep]]
//
// The source is copied into the work folder (default /tmp/first-login-bench) and never
// written; the copy is removed at the end, unless --keep leaves it there as the data folder
// of the other benchmarks (WORK-DIR/Corvanta/corvanta.db, its derived tables built).
#include "app/app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOURCE.db [WORK-DIR]\n", argv[0]);
    return 2;
  }
  const fs::path work = argc > 2 ? argv[2] : "/tmp/first-login-bench";
  const bool keep = argc > 3 && std::string(argv[3]) == "--keep";
  const fs::path db = work / "Corvanta" / "corvanta.db";
  fs::remove_all(work);
  fs::create_directories(db.parent_path());
  fs::copy_file(argv[1], db);
  setenv("XDG_CONFIG_HOME", fs::absolute(work).c_str(), 1);
  unsetenv("CORVANTA_API_PORT");

  const auto t0 = Clock::now();
  cv::App app;
  app.startup(nullptr);
  if (!app.GetStartupError().empty()) {
    std::fprintf(stderr, "start-up failed: %s\n", app.GetStartupError().c_str());
    return 1;
  }
  const double ready = msSince(t0);
  const std::string base = app.GetAPIBase();
  httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  http.set_read_timeout(600);
  auto login = [&] {
    const auto t = Clock::now();
    auto res = http.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                         "application/json");
    if (!res || res->body.find("\"code\":0") == std::string::npos) {
      std::fprintf(stderr, "login refused\n");
      std::exit(1);
    }
    return msSince(t);
  };
  const double first = login();
  const double second = login();
  const double third = login();
  std::printf(
      "ready after %.1f s; first login %.0f ms after the ready line, then %.0f and %.0f ms\n",
      ready / 1000, first, second, third);
  app.shutdown();
  if (!keep) fs::remove_all(work);
  return 0;
}
