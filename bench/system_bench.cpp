// Speed of the administration endpoints on a large database: the operation log with its
// filters, and a backup, an inspection and a restore of the whole file. Each is timed over
// HTTP (the program started in-process) beside the SQL it needs, run directly on a second
// connection.
//
//   system_bench DATA_ROOT [ITERATIONS] [--restore]
//
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database. The backup, its raw twin
// and (with --restore) the safety copy are written into DATA_ROOT and removed afterwards; the
// restore puts the same data back, so the copy stays usable.
#include "base/json.h"
#include "bench_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The path and the two statements must describe the same filter, or the ratio compares different
// work. One args list serves both statements because the page only adds its two placeholders after
// those of the filter.
struct Case {
  const char* name;
  std::string path; // below /api
  std::string countSql, pageSql;
  std::vector<std::string> args; // bound as text, then LIMIT 20 OFFSET 0 for the page
};

// Needs at least one sample: size() - 1 would wrap on an empty list. An even count yields the
// upper of the two middle values: 20 samples give index 10 for the median and 20 * 99 / 100 = 19
// for p99. Up to 100 samples p99 is therefore simply the slowest run.
std::pair<double, double> medianP99(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// Prepares the statement anew on each call, so the SQL times include compiling it.
void step(sqlite3* db, const std::string& sql, const std::vector<std::string>& args, bool paged) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
    std::exit(1);
  }
  // SQLite numbers parameters from 1. The counter runs on past the filter, so the module case
  // binds its text to 1, the limit to 2 and the offset to 3, while the keyword case ends with 4
  // and 5.
  int i = 1;
  for (const auto& a : args)
    sqlite3_bind_text(stmt, i++, a.c_str(), -1, SQLITE_TRANSIENT);
  if (paged) {
    sqlite3_bind_int64(stmt, i++, 20);
    sqlite3_bind_int64(stmt, i, 0);
  }
  // The body is empty because stepping alone makes SQLite produce the rows; no column is read.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
  }
  sqlite3_finalize(stmt);
}

std::vector<Case> logCases() {
  const std::string cols = "SELECT id, username, module, action, object_id, content, create_time "
                           "FROM sys_log";
  const std::string page = " ORDER BY id DESC LIMIT ? OFFSET ?";
  // Puts the same WHERE text into the count and the page. A non-empty `where` must begin with a
  // space, since it is appended directly to the table name.
  auto make = [&](const char* name, std::string query, std::string where,
                  std::vector<std::string> args) {
    return Case{name, "/logs" + query, "SELECT COUNT(1) FROM sys_log" + where, cols + where + page,
                std::move(args)};
  };
  // Values are percent-encoded in the path but plain in the bound arguments. A day in the path
  // becomes a range from 00:00:00 to 23:59:59 in SQL, both ends included.
  return {
      make("no filter", "", "", {}),
      make("module", "?module=%E5%94%AE%E5%90%8E", " WHERE module = ?", {"售后"}),
      make("keyword", "?keyword=CV2026",
           " WHERE (content LIKE ? OR action LIKE ? OR object_id LIKE ?)",
           {"%CV2026%", "%CV2026%", "%CV2026%"}),
      make("one day", "?start=2026-12-01&end=2026-12-01",
           " WHERE create_time >= ? AND create_time <= ?",
           {"2026-12-01 00:00:00", "2026-12-01 23:59:59"}),
  };
}

// One timed call; exits when it is refused.
double timedPost(httplib::Client& http, const httplib::Headers& headers, const char* path,
                 const std::string& body) {
  const auto t0 = Clock::now();
  auto res = http.Post(path, headers, body, "application/json");
  // Taken before the answer is parsed, so checking it does not count as request time.
  const double ms = msSince(t0);
  if (!res || cv::Json::parse(res->body).value("code", -1) != 0) {
    std::fprintf(stderr, "%s failed: %s\n", path, res ? res->body.c_str() : "no answer");
    std::exit(1);
  }
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [ITERATIONS] [--restore]\n", argv[0]);
    return 2;
  }
  const std::string root = fs::absolute(argv[1]).string();
  const int iterations = argc > 2 ? std::max(3, std::atoi(argv[2])) : 20;
  const bool restore = argc > 3 && std::string(argv[3]) == "--restore";
  useDataRoot(root);

  cv::App app;
  httplib::Client http("127.0.0.1", startProgram(app));
  http.set_keep_alive(true);
  http.set_read_timeout(600);
  const httplib::Headers headers = adminHeaders(http);

  const std::string dbPath = root + "/Corvanta/corvanta.db";
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;

  std::printf("operation log, %d runs each (count + page of 20)\n", iterations);
  std::printf("%-12s %10s %10s %10s %10s %7s\n", "filter", "http med", "http p99", "sql med",
              "sql p99", "ratio");
  for (const auto& c : logCases()) {
    std::vector<double> httpMs, sqlMs;
    for (int i = 0; i < iterations + 2; ++i) {
      const auto t0 = Clock::now();
      auto res = http.Get(("/api" + c.path).c_str(), headers);
      const double ms = msSince(t0);
      if (!res || cv::Json::parse(res->body).value("code", -1) != 0) return 1;
      if (i >= 2) httpMs.push_back(ms);
    }
    for (int i = 0; i < iterations + 2; ++i) {
      const auto t0 = Clock::now();
      step(raw, c.countSql, c.args, false);
      step(raw, c.pageSql, c.args, true);
      if (i >= 2) sqlMs.push_back(msSince(t0));
    }
    const auto [hm, hp] = medianP99(httpMs);
    const auto [sm, sp] = medianP99(sqlMs);
    std::printf("%-12s %8.1fms %8.1fms %8.1fms %8.1fms %6.2fx\n", c.name, hm, hp, sm, sp, hm / sm);
  }

  // The whole file, once each: the endpoint beside VACUUM INTO on the second connection.
  const std::string target = root + "/bench_backup.db", rawTarget = root + "/bench_raw.db";
  fs::remove(target);
  fs::remove(rawTarget);
  const double backupMs =
      timedPost(http, headers, "/api/backup", cv::Json({{"path", target}}).dump());
  const double mb = static_cast<double>(fs::file_size(target)) / (1024.0 * 1024.0);
  auto t0 = Clock::now();
  step(raw, "VACUUM INTO ?", {rawTarget}, false);
  const double rawBackupMs = msSince(t0);
  std::printf("\nbackup of %.0f MB: http %.0f ms (%.0f MB/s), VACUUM INTO %.0f ms, ratio %.2fx\n",
              mb, backupMs, mb / (backupMs / 1000), rawBackupMs, backupMs / rawBackupMs);

  std::vector<double> inspectMs;
  for (int i = 0; i < iterations; ++i)
    inspectMs.push_back(
        timedPost(http, headers, "/api/backup/inspect", cv::Json({{"path", target}}).dump()));
  std::printf("inspect: http median %.1f ms, p99 %.1f ms\n", medianP99(inspectMs).first,
              medianP99(inspectMs).second);
  sqlite3_close(raw);

  if (restore) {
    const double restoreMs =
        timedPost(http, headers, "/api/backup/restore", cv::Json({{"path", target}}).dump());
    std::printf(
        "restore (rows rebuilt, safety copy, swap): http %.0f ms (%.0f MB/s of data moved)\n",
        restoreMs, 2 * mb / (restoreMs / 1000));
    for (const auto& e : fs::directory_iterator(root + "/Corvanta/backups"))
      if (e.path().filename().string().starts_with("safety_")) fs::remove(e.path());
  }
  fs::remove(target);
  fs::remove(rawTarget);
  app.shutdown();
  return 0;
}
