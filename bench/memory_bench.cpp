// Resident memory of the program on a large database: after start-up, idle after the login,
// after opening every list once and exporting the 50,000-row orders workbook, and after each
// of ten fresh connections reading one anchor's all-time statement.
//
//   memory_bench [source.db | DATA_ROOT]
//
// The source database is copied into a temporary folder first and never written; a data folder
// (DATA_ROOT, whose Corvanta/corvanta.db the program may write) is used in place.
#include "bench_kit.h"
#include "platform/memory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Resident memory now and at its peak so far, and SQLite's own heap (its page cache among
// it) now and at its peak.
void printResident(const std::string& when) {
  constexpr double kMB = 1024 * 1024;
  sqlite3_int64 sqliteNow = 0, sqlitePeak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &sqliteNow, &sqlitePeak, 0);
  std::printf("%-58s resident %6.1f MB, peak %6.1f MB; SQLite %5.1f MB, peak %5.1f MB\n",
              when.c_str(), double(cv::platform::residentBytes()) / kMB,
              double(cv::platform::peakResidentBytes()) / kMB, double(sqliteNow) / kMB,
              double(sqlitePeak) / kMB);
}

// Does not return, which callers rely on: they use a response right after the check that would
// have ended the run.
void die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  cv::platform::boundAllocatorArenas(); // as main() does
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const bool inPlace = fs::is_directory(source);
  if (inPlace) useDataRoot(fs::absolute(source).string());
  const fs::path root = inPlace ? fs::path(source) : copyIntoDataRoot(source, "memory-bench");

  auto app = std::make_unique<cv::App>();
  const int port = startProgram(*app);
  printResident("after start-up");
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  const httplib::Headers headers = adminHeaders(client);
  std::this_thread::sleep_for(std::chrono::seconds(2)); // the dashboard's read-ahead
  printResident("idle after the login");

  for (const char* list : {"/logs",
                           "/products",
                           "/product/options",
                           "/skus",
                           "/sku/options",
                           "/stock/flows",
                           "/stock/warn",
                           "/suppliers",
                           "/supplier/options",
                           "/sessions",
                           "/session/options",
                           "/anchor/options",
                           "/orders",
                           "/shipments",
                           "/samples",
                           "/aftersales",
                           "/commission/rules",
                           "/commission/settlements",
                           "/commission/rank",
                           "/customers",
                           "/customer/reconcile",
                           "/stats/dashboard",
                           "/stats/sales",
                           "/stats/hot-products",
                           "/stats/session-compare",
                           "/backups",
                           "/users"}) {
    auto res = client.Get(std::string("/api") + list, headers);
    if (!res || res->status != 200) die(std::string("no answer from ") + list);
  }
  printResident("after opening every list once");
  const std::string file = (root / "orders.xlsx").string();
  auto exported =
      client.Post("/api/export", headers, nlohmann::json{{"type", "orders"}, {"path", file}}.dump(),
                  "application/json");
  if (!exported || nlohmann::json::parse(exported->body).value("code", -1) != 0)
    die("export refused");
  printResident("after exporting the orders workbook");

  const std::string anchor = [&] {
    auto res = client.Get("/api/anchor/options", headers);
    const auto data = nlohmann::json::parse(res->body)["data"];
    for (const auto& a : data.is_array() ? data : data.value("list", nlohmann::json::array()))
      if (a.is_string() && a.get<std::string>() != "系统") return a.get<std::string>();
    return std::string("系统");
  }();
  for (int i = 1; i <= 10; ++i) {
    // The client runs in this process: its copy of the answer is dropped and handed back
    // before the reading, which is of the program's own memory.
    const size_t kb = [&] {
      httplib::Client fresh("127.0.0.1", port);
      fresh.set_read_timeout(300, 0);
      auto res = fresh.Get("/api/commission/performance?anchor=" +
                               httplib::detail::encode_query_param(anchor),
                           headers);
      if (!res || res->status != 200) die("no statement");
      return res->body.size() / 1024;
    }();
    cv::platform::releaseFreeMemory(); // what the client freed
    printResident("after fresh connection " + std::to_string(i) + " read a statement (" +
                  std::to_string(kb) + " KB)");
  }
  app->shutdown();
  app.reset();
  if (!inPlace) fs::remove_all(root);
  return 0;
}
