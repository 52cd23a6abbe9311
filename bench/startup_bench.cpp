// The first start on a large file that lacks the program's indexes and derived tables (a file
// from an older version, or one written by the data generator): the whole open, and each step
// it tells as a progress line, named by what the step added to the file.
//
//   startup_bench SOURCE.db [WORK-DIR]
//
// The source is copied into the work folder (default /tmp/startup-bench) and never written;
// the copy is removed at the end.
#include "areas/users/users.h"
#include "storage/manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The names of the file's tables, indexes and triggers, read on a second connection.
std::set<std::string> schemaNames(const std::string& db) {
  sqlite3* raw = nullptr;
  std::set<std::string> names;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') "
                       "AND name NOT LIKE 'sqlite_%'",
                       -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW)
      names.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(raw);
  return names;
}

// What appeared between two readings: an index, or a derived table with its own parts.
std::string added(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string out;
  for (const auto& name : after)
    if (!before.contains(name)) {
      // A search table brings its shadow tables (<name>_data, ...) along: name the table.
      const bool shadow = std::any_of(after.begin(), after.end(), [&](const std::string& other) {
        return other != name && name.starts_with(other + "_") && !before.contains(other);
      });
      if (!shadow) out += (out.empty() ? "" : ", ") + name;
    }
  return out.empty() ? "(rebuilt)" : out;
}

struct Step {
  std::string text;
  Clock::time_point start;
};

} // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SOURCE.db [WORK-DIR]\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  const fs::path work = argc > 2 ? argv[2] : "/tmp/startup-bench";
  if (!fs::exists(source)) {
    std::fprintf(stderr, "no database at %s\n", source.c_str());
    return 1;
  }
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string db = (work / "corvanta.db").string();
  fs::copy_file(source, db);
  const std::set<std::string> initial = schemaNames(db);

  std::vector<Step> steps;
  std::vector<std::set<std::string>> seen{initial};
  const auto t0 = Clock::now();
  auto opened = cv::Manager::Open(db, cv::users::seedAdministrator, [&](const std::string& text) {
    if (!steps.empty()) seen.push_back(schemaNames(db));
    steps.push_back({text, Clock::now()});
  });
  const auto t1 = Clock::now();
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().msg.c_str());
    return 1;
  }
  seen.push_back(schemaNames(db));
  // The readings on the second connection take a moment of their own; the figures below
  // are wall-clock times between the progress calls and include them (a few ms each).
  std::printf("first start on a copy of %s: %.1f s in all, %zu steps\n", source.c_str(),
              secondsBetween(t0, t1), steps.size());
  std::printf("  %-6s %8s  %s\n", "step", "seconds", "built");
  std::printf("  %-6s %8.2f  %s\n", "before",
              secondsBetween(t0, steps.empty() ? t1 : steps[0].start),
              "(opening, the schema's existing parts)");
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto end = i + 1 < steps.size() ? steps[i + 1].start : t1;
    std::printf("  %2zu/%-3zu %8.2f  %s\n", i + 1, steps.size(),
                secondsBetween(steps[i].start, end), added(seen[i], seen[i + 1]).c_str());
  }
  CV_IGNORE((*opened)->Close());
  opened->reset();
  fs::remove_all(work);
  return 0;
}
