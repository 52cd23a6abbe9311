// How long writers wait while backups are taken on a large database: six browser downloads of
// a backup are asked for at once while a settings write runs every 50 ms, timed over HTTP (the
// program started in-process). Prints each download's answer and time, and the writes' times
// beside those of the same writes with no backup running.
//
//   backup_bench DATA_ROOT
//
// DATA_ROOT/Corvanta/corvanta.db must be a copy of a large database; the downloads' temporary
// files go to the system's temporary folder and are removed by the program.
#include "base/json.h"
#include "bench_kit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Writes {
  std::vector<double> ms;
  double median() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  // The time beyond a usual write's, summed over the writes: how long writers were held.
  double stalled(double usual) const {
    double total = 0;
    for (double m : ms)
      total += std::max(0.0, m - usual);
    return total;
  }
};

// Settings writes every 50 ms until `stop`.
Writes writeWhile(int port, const httplib::Headers& headers, const std::atomic<bool>& stop,
                  int atMost) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(600);
  Writes w;
  for (int i = 0; !stop && i < atMost; ++i) {
    const auto t0 = Clock::now();
    auto res =
        c.Put("/api/config", headers,
              cv::Json({{"company_name", "基准" + std::to_string(i)}}).dump(), "application/json");
    if (!res || cv::Json::parse(res->body).value("code", -1) != 0) {
      std::fprintf(stderr, "a write failed\n");
      std::exit(1);
    }
    w.ms.push_back(msSince(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return w;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_ROOT\n", argv[0]);
    return 2;
  }
  const std::string root = std::filesystem::absolute(argv[1]).string();
  useDataRoot(root);
  cv::App app;
  const int port = startProgram(app);
  httplib::Client http("127.0.0.1", port);
  const httplib::Headers headers = adminHeaders(http);

  std::atomic<bool> never{false};
  const Writes quiet = writeWhile(port, headers, never, 40);
  const double usual = quiet.median();

  std::atomic<bool> done{false};
  Writes during;
  std::thread writer([&] { during = writeWhile(port, headers, done, 1 << 30); });
  struct Answer {
    double ms = 0;
    size_t bytes = 0;
    std::string text;
  };
  std::vector<Answer> answers(6);
  std::vector<std::thread> downloads;
  for (auto& a : answers)
    downloads.emplace_back([&, port] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(600);
      const auto t0 = Clock::now();
      std::string head;
      httplib::Request req;
      req.method = "POST";
      req.path = "/api/backup/download";
      req.headers = headers;
      req.set_header("Content-Type", "application/json");
      req.body = "{}";
      req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
        if (head.size() < 4096) head.append(data, std::min<size_t>(n, 4096));
        a.bytes += n;
        return true;
      };
      httplib::Response res;
      httplib::Error error;
      const bool answered = c.send(req, res, error);
      a.ms = msSince(t0);
      const bool json = res.get_header_value("Content-Type").starts_with("application/json");
      a.text = !answered ? "no answer" : json ? cv::Json::parse(head).value("msg", "") : "file";
    });
  for (auto& t : downloads)
    t.join();
  done = true;
  writer.join();

  std::printf("6 parallel /backup/download on %s\n", (root + "/Corvanta/corvanta.db").c_str());
  for (size_t i = 0; i < answers.size(); ++i)
    std::printf("  download %zu: %9.0f ms %12zu bytes  %s\n", i + 1, answers[i].ms,
                answers[i].bytes, answers[i].text.c_str());
  std::printf("settings writes every 50 ms        %6s %10s %10s %14s\n", "count", "median", "max",
              "held in total");
  std::printf("  with no backup running           %6zu %8.1f ms %8.1f ms %11.1f ms\n",
              quiet.ms.size(), usual, quiet.max(), quiet.stalled(usual));
  std::printf("  while the downloads ran          %6zu %8.1f ms %8.1f ms %11.1f ms\n",
              during.ms.size(), during.median(), during.max(), during.stalled(usual));
  app.shutdown();
  return 0;
}
