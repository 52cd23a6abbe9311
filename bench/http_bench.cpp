// Round trips of the API frame over loopback keep-alive, beside a bare HTTP handler in the
// same process (the floor): GET /api/health (no login) and GET /api/auth/me (login guard).
#include "bench_kit.h"
#include "testing/api_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>
#include <vector>

namespace {

struct Figures {
  double medianUs, p99Us, requestsPerSecond;
};

// `threads` clients, each with its own keep-alive connection, send `perThread` requests.
Figures measure(int port, const std::string& path, const httplib::Headers& headers, int threads,
                int perThread) {
  // One sample list per client, sized before the threads start. Each worker appends only to its
  // own list, so no lock is needed.
  std::vector<std::vector<double>> samples(threads);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      samples[t].reserve(perThread);
      for (int i = 0; i < perThread; ++i) {
        // The sample covers the whole round trip as the client sees it. A failed request is
        // reported but still counted.
        const auto before = Clock::now();
        auto res = client.Get(path.c_str(), headers);
        if (!res || res->status != 200) std::fprintf(stderr, "request failed\n");
        samples[t].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - before).count());
      }
    });
  }
  for (auto& w : workers)
    w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& s : samples)
    all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  // Indexes into the sorted samples of all clients: 8 threads with 20000 requests give 160000
  // samples, so the median is at 80000 and the p99 at 158400. The rate divides the same total by
  // the wall time, which includes starting the threads and connecting.
  return {all[all.size() / 2], all[all.size() * 99 / 100], all.size() / seconds};
}

void print(const char* what, int threads, const Figures& f) {
  std::printf("%-26s threads=%d  median %7.1f us  p99 %7.1f us  %9.0f req/s\n", what, threads,
              f.medianUs, f.p99Us, f.requestsPerSecond);
}

} // namespace

int main() {
  cv::testing::TempDir dir;
  useDataRoot(dir.path());
  cv::App app;
  const int port = startProgram(app);
  httplib::Client login("127.0.0.1", port);
  const std::string token = adminLogin(login)["token"];

  httplib::Server bare;
  // A kept-alive connection holds its pool thread until it closes, so the pool must be larger than
  // the 8 clients measured at most.
  bare.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The server closes a connection once it reaches this count. It must exceed the 20000 requests
  // of one client, or reconnects would enter the figures.
  bare.set_keep_alive_max_count(1 << 30);
  bare.set_tcp_nodelay(true);
  bare.Get("/api/health", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"code":0,"msg":"ok","data":{"status":"ok"}})",
                  "application/json; charset=utf-8");
  });
  // Binding before the thread starts makes the port known here, whenever the listening begins.
  const int barePort = bare.bind_to_any_port("127.0.0.1");
  std::thread bareThread([&] { bare.listen_after_bind(); });
  while (!bare.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const int perThread = 20000;
  for (int threads : {1, 8}) {
    measure(port, "/api/health", {}, threads, 500); // warm-up
    print("bare handler /api/health", threads,
          measure(barePort, "/api/health", {}, threads, perThread));
    print("GET /api/health", threads, measure(port, "/api/health", {}, threads, perThread));
    print("GET /api/auth/me", threads,
          measure(port, "/api/auth/me", {{"X-Token", token}}, threads, perThread));
  }
  // Stopping makes listen_after_bind return; without it the join would wait forever.
  bare.stop();
  bareThread.join();
  app.shutdown();
  return 0;
}
