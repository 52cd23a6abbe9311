// What the benchmarks share: timing, the program started in-process on a data folder, the
// admin's login, and the row that sets a program's figure beside its own SQL's.
#pragma once

#include "api_answer.h"
#include "app/app.h"
#include "storage/direct_connection.h"
#include "storage/postgres/pg_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Median milliseconds of `n` runs of `call`; `prepare` runs before each, untimed.
inline double medianMs(
    int n, const std::function<void()>& call, const std::function<void()>& prepare = [] {}) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    prepare();
    const auto t0 = Clock::now();
    call();
    ms.push_back(msSince(t0));
  }
  return median(std::move(ms));
}

// Medians of `http` and `sql` run one after the other for `rounds` rounds; a first round
// warms the caches and is dropped.
inline std::pair<double, double> interleavedMedians(int rounds, const std::function<void()>& http,
                                                    const std::function<void()>& sql) {
  std::vector<double> httpMs, sqlMs;
  for (int i = 0; i < rounds + 1; ++i) {
    auto t0 = Clock::now();
    http();
    const double h = msSince(t0);
    t0 = Clock::now();
    sql();
    const double s = msSince(t0);
    if (i == 0) continue;
    httpMs.push_back(h);
    sqlMs.push_back(s);
  }
  return {median(std::move(httpMs)), median(std::move(sqlMs))};
}

// One row of work done through the API beside the same work's SQL run directly (the floor).
inline void printBesideFloor(int width, const char* what, double api, double floor,
                             const char* target) {
  std::printf("%-*s API %9.2f ms   SQL %9.2f ms   ratio %5.2f   target %s\n", width, what, api,
              floor, floor > 0 ? api / floor : 0.0, target);
}

// The PostgreSQL database the benchmark runs on, from CV_BENCH_DATABASE (a postgresql://
// address of a database that holds the data already, as bench/pg_load.sh fills one from a
// file); empty: the data folder's file.
inline std::string benchDatabase() {
  const char* address = std::getenv("CV_BENCH_DATABASE");
  return address ? address : "";
}

// Points the program started next at the data folder `root` and its own choice of port, and
// at the benchmark's PostgreSQL database when one is given.
inline void useDataRoot(const std::string& root) {
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  unsetenv("CORVANTA_API_PORT");
  const std::string database = benchDatabase();
  if (database.empty())
    unsetenv("CORVANTA_DATABASE");
  else
    setenv("CORVANTA_DATABASE", database.c_str(), 1);
  std::printf("engine: %s\n",
              database.empty() ? "sqlite" : cv::addressWithoutPassword(database).c_str());
}

// A copy of `source` as the database of a fresh data folder in the temporary directory, so
// that the benchmark never writes the source; the program is pointed at that folder, which is
// returned. On PostgreSQL the folder stays empty: the database holds the data.
inline std::filesystem::path copyIntoDataRoot(const std::string& source, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  const fs::path db = root / "Corvanta" / "corvanta.db";
  fs::create_directories(db.parent_path());
  if (benchDatabase().empty()) {
    std::printf("copying %s ...\n", source.c_str());
    fs::copy_file(source, db);
  }
  useDataRoot(root.string());
  return root;
}

// A connection of the benchmark's own to the database the program runs on (the data folder's
// file or the PostgreSQL database), through the storage layer, for the SQL each figure is set
// beside; the benchmark ends when it cannot open.
inline std::unique_ptr<cv::DirectConnection> openOwnConnection(const std::string& root,
                                                               bool readOnly = true) {
  const std::string database = benchDatabase();
  auto opened = cv::DirectConnection::open(
      database.empty() ? root + "/Corvanta/corvanta.db" : database, readOnly);
  if (!opened) {
    std::fprintf(stderr, "cannot open the database: %s\n", opened.error().msg.c_str());
    std::exit(1);
  }
  return std::move(*opened);
}

// Ends the benchmark with the failure of one of its own statements.
template <typename T> T required(cv::Result<T> result, std::string_view sql) {
  if (!result) {
    std::fprintf(stderr, "statement failed: %s\n%.*s\n", result.error().msg.c_str(),
                 static_cast<int>(sql.size()), sql.data());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Steps `sql` to its end reading every value, as an answer needs them; returns the rows.
inline int64_t stepAll(cv::Conn& c, std::string_view sql, const cv::Params& params = {}) {
  int64_t rows = 0;
  required(c.eachRowView(sql, params,
                         [&](const cv::RowView& row) {
                           ++rows;
                           for (int col = 0; col < row.columns(); ++col)
                             row.text(col);
                         }),
           sql);
  return rows;
}

// The first column of the first row as text (empty when there is none).
inline std::string firstText(cv::Conn& c, std::string_view sql, const cv::Params& params = {}) {
  std::string out;
  bool first = true;
  required(c.eachRowView(sql, params,
                         [&](const cv::RowView& row) {
                           if (first) out = row.text(0);
                           first = false;
                         }),
           sql);
  return out;
}

// Starts `app` (the benchmark ends when it cannot start) and returns the port it listens on.
inline int startProgram(cv::App& app) {
  app.startup(nullptr);
  if (!app.GetStartupError().empty()) {
    std::fprintf(stderr, "start-up failed: %s\n", app.GetStartupError().c_str());
    std::exit(1);
  }
  const std::string base = app.GetAPIBase();
  return std::stoi(base.substr(base.rfind(':') + 1));
}

// The answer to the admin's login with the first password.
inline cv::Json adminLogin(httplib::Client& client) {
  return check(client.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                           "application/json"));
}

inline httplib::Headers adminHeaders(httplib::Client& client) {
  return {{"X-Token", adminLogin(client)["token"].get<std::string>()}};
}
