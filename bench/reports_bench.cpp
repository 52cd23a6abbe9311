// The two largest workbooks (orders and stock flows, 50,000 rows each) written through
// POST /export on a large database, beside the same query run straight on a connection and
// the same cells written by libxlsxwriter alone, with the rise of resident memory per run.
//
//   reports_bench [source.db] [work-dir] [runs]
//
// The source (default /tmp/bench-1m.db) is copied into the work folder (default
// /tmp/reports-bench) and never written; the program is then started on the copy.
#include "app/app.h"
#include "testing/xlsx_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <xlsxwriter.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Ends the process with status 1 and does not return; callers go on as if the failed condition
// could not hold. Locals of main are not destroyed on this way out.
void die(const std::string& what) {
  std::fprintf(stderr, "reports_bench: %s\n", what.c_str());
  std::exit(1);
}

// Everything in the work folder is deleted first, so it must be a folder that may be lost and must
// not contain the source.
std::string prepare(const std::string& source, const fs::path& work) {
  const fs::path dir = work / "Corvanta";
  fs::remove_all(work);
  fs::create_directories(dir);
  const fs::path db = dir / "corvanta.db";
  fs::copy_file(source, db);
  // Committed changes can still sit only in the write-ahead log. It is copied under the new
  // database's name, because SQLite looks for it there.
  if (fs::exists(source + "-wal")) fs::copy_file(source + "-wal", db.string() + "-wal");
  return db.string();
}

// A line of /proc/self/status in MB: VmHWM (the peak since the last resetPeak) or VmRSS.
long statusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  // `key` includes the colon. A line "VmRSS: 204800 kB" gives 200: stol skips the blanks and stops
  // at the unit, and the division rounds down. Without such a line the result is -1.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key))) / 1024;
  return -1;
}

// Starts a new peak at the current resident size, after handing freed memory back.
void resetPeak() {
  // Without this, pages freed by an earlier run could stay resident and be used again, hiding the
  // growth of the next run.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Times are in milliseconds; `rows` is what the last run returned.
struct Figures {
  double median = 0, p99 = 0;
  long long rows = 0;
  long growthMb = 0; // the largest rise of resident memory during one run
};

// The peak is reset before the starting size is read, so the rise belongs to this run alone.
// Memory is that of the whole process, so an App running in it is counted too. `runs` must be at
// least 1.
Figures measure(int runs, const std::function<long long()>& once) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < runs; ++i) {
    resetPeak();
    const long before = statusMb("VmRSS:");
    const auto t0 = Clock::now();
    f.rows = once();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    f.growthMb = std::max(f.growthMb, statusMb("VmHWM:") - before);
  }
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  // With 5 runs the median is index 2 and p99 is index 4, the slowest; it differs from the slowest
  // only above 100 runs.
  f.p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
  return f;
}

// The rate uses the median: 50,000 rows in 2,500 ms print as 20,000 rows/s.
void print(const char* what, const Figures& f) {
  std::printf("%-34s median %8.1f ms  p99 %8.1f ms  %8lld rows  %9.0f rows/s  memory +%ld MB\n",
              what, f.median, f.p99, f.rows, f.rows / (f.median / 1000.0), f.growthMb);
}

// The cells the export writes for the two reports: the same queries, money columns marked.
struct Report {
  // Serves as the type sent to the export, the sheet name of the direct workbook and part of the
  // exported file's name.
  const char* type;
  const char* sql;
  // Zero-based positions in the SELECT list of `sql`, to be kept in step with it: 8 to 11 in the
  // orders query are goods_amount, freight, total_amount and refund_amount.
  std::vector<int> moneyColumns;
};

const Report kReports[] = {
    {"orders",
     R"(
SELECT o.order_no, o.session_title, o.anchor_name, o.platform, o.buyer_nickname, o.phone,
       o.address,
       COALESCE((SELECT GROUP_CONCAT(i.product_name || ' ' || i.spec || ' ×' || i.qty, '；')
                 FROM live_order_item i
                 WHERE i.order_id = o.id), '') AS items,
       o.goods_amount, o.freight, o.total_amount, o.refund_amount, o.status,
       CASE WHEN o.is_sample = 1 THEN '是' ELSE '否' END AS sample,
       COALESCE((SELECT r.express_company || ' ' || r.express_no
                 FROM ship_record r
                 WHERE r.order_id = o.id
                 ORDER BY r.id DESC
                 LIMIT 1), ' ') AS express,
       o.created_at, o.remark
FROM live_order o
WHERE o.deleted = 0
ORDER BY o.id DESC
LIMIT 50000)",
     {8, 9, 10, 11}},
    {"stock_flows",
     R"(
SELECT f.create_time, COALESCE(p.name, '') AS product_name, COALESCE(k.sku_code, '') AS sku_code,
       COALESCE(k.spec, '') AS spec, f.change_type,
       CASE WHEN f.direction = 'out' THEN '出库' ELSE '入库' END AS direction_name,
       f.qty, f.before_qty, f.after_qty, f.source_no, f.remark
FROM stock_flow f
LEFT JOIN base_product p ON p.id = f.product_id
LEFT JOIN base_sku k ON k.id = f.sku_id
ORDER BY f.id DESC
LIMIT 50000)",
     {}},
};

// Steps through the query; with `ws` set, writes every cell as the export does.
long long runQuery(sqlite3* db, const Report& report, lxw_worksheet* ws) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, report.sql, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  const int columns = sqlite3_column_count(stmt);
  long long rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Counted before writing, so the first record lands in sheet row 1 and row 0 stays free for a
    // heading.
    ++rows;
    // Without a sheet the values are not even fetched, which leaves the bare cost of stepping.
    if (!ws) continue;
    for (int c = 0; c < columns; ++c) {
      const bool money = std::count(report.moneyColumns.begin(), report.moneyColumns.end(), c) > 0;
      const auto row = static_cast<lxw_row_t>(rows);
      const auto col = static_cast<lxw_col_t>(c);
      // Money is held as whole hundredths: 1999 is written as 19.99.
      if (money)
        worksheet_write_number(ws, row, col, sqlite3_column_int64(stmt, c) / 100.0, nullptr);
      else if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER)
        worksheet_write_number(ws, row, col, static_cast<double>(sqlite3_column_int64(stmt, c)),
                               nullptr);
      else
        worksheet_write_string(
            ws, row, col, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), nullptr);
    }
  }
  sqlite3_finalize(stmt);
  return rows;
}

long long writeDirect(sqlite3* db, const Report& report, const std::string& file) {
  lxw_workbook_options options{};
  // In this mode libxlsxwriter keeps only the current row in memory, so rows must be written in
  // ascending order, as runQuery does.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, report.type);
  worksheet_freeze_panes(ws, 1, 0);
  const long long rows = runQuery(db, report, ws);
  // Closing assembles the file and frees the workbook, so a failure to write shows up here.
  if (workbook_close(wb) != LXW_NO_ERROR) die("cannot write " + file);
  return rows;
}

} // namespace

int main(int argc, char** argv) {
  const std::string source = argc > 1 ? argv[1] : "/tmp/bench-1m.db";
  const fs::path work = argc > 2 ? argv[2] : "/tmp/reports-bench";
  // At least one run, because measure picks its figures by index.
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  if (!fs::exists(source)) die("no database at " + source);
  const std::string db = prepare(source, work);
  const fs::path out = work / "out";
  fs::create_directories(out);
  std::printf("reports_bench: %s, %d runs each\n", source.c_str(), runs);

  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    die("cannot open the copy");
  // The direct runs come before the App is started and their connection is closed first, so
  // neither its work nor its memory enters these figures.
  for (const Report& r : kReports) {
    print((std::string(r.type) + ": query alone").c_str(),
          measure(runs, [&] { return runQuery(conn, r, nullptr); }));
    print((std::string(r.type) + ": query + libxlsxwriter").c_str(),
          measure(runs, [&] { return writeDirect(conn, r, (out / "direct.xlsx").string()); }));
  }
  sqlite3_close(conn);

  // prepare put the copy in the subfolder of `work` that the program uses under this setting,
  // which must be in place before startup.
  setenv("XDG_CONFIG_HOME", work.c_str(), 1);
  cv::App app;
  app.startup(nullptr);
  if (!app.GetStartupError().empty()) die(app.GetStartupError());
  const std::string base = app.GetAPIBase();
  httplib::Client client("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  client.set_read_timeout(300, 0);
  auto login = client.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                           "application/json");
  if (!login) die("no answer to the login");
  // A missing token becomes an empty string here; a refusal then shows at the first export.
  const std::string token = nlohmann::json::parse(login->body)["data"].value("token", "");
  const httplib::Headers headers = {{"X-Token", token}};
  std::printf("%-34s resident %ld MB\n", "program started", statusMb("VmRSS:"));

  for (const Report& r : kReports) {
    const std::string file = (out / (std::string(r.type) + ".xlsx")).string();
    const std::string body = nlohmann::json{{"type", r.type}, {"path", file}}.dump();
    Figures f = measure(runs, [&] {
      auto res = client.Post("/api/export", headers, body, "application/json");
      // Stops on no answer as well as on a code other than 0; an answer without a code counts as
      // -1 and so as refused.
      if (!res || nlohmann::json::parse(res->body).value("code", -1) != 0)
        die("export refused: " + (res ? res->body : std::string("no answer")));
      // A placeholder: the real row count is set after the workbook is read back, outside the
      // timed and measured part.
      return 0LL;
    });
    // The data rows actually written, read back from the workbook.
    const auto book = cv::testing::readXlsx(file);
    if (!book.error.empty() || book.sheets.empty()) die("cannot read back " + file);
    // The heading row is taken off: 50,001 rows in the sheet are 50,000 records.
    f.rows = static_cast<long long>(book.sheets[0].rows.size()) - 1;
    print((std::string(r.type) + ": POST /export").c_str(), f);
    std::printf("%-34s %ld KB on disk\n", "", static_cast<long>(fs::file_size(file) / 1024));
  }
  // The work folder stays with the copy and the workbooks in it until the next run clears it.
  app.shutdown();
  return 0;
}
