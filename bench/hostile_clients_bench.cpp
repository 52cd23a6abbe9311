// One working user beside clients that loop without a login: 100 keep-alive connections asking
// GET /api/health, and 100 sending wrong logins (half for "admin", which locks its name, half
// for names that do not exist, each costing a password check). Prints the user's round trips
// (p50, p99, worst) alone and under the crowd, the user's login with the mark of its station
// while "admin" is locked, and how many hostile requests were answered.
// Usage: hostile_clients_bench [seconds of crowd, default 10]
#include "bench_kit.h"
#include "testing/api_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>
#include <vector>

namespace {

constexpr int kHealthClients = 100;
constexpr int kLoginClients = 100;

// The user's work: its own lists and who it is, one request after another.
std::vector<double> userRoundTrips(int port, const std::string& token, int requests) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  c.set_read_timeout(30, 0);
  const httplib::Headers headers{{"X-Token", token}};
  const char* paths[] = {"/api/auth/me", "/api/orders?page=1&pageSize=20",
                         "/api/products?page=1&pageSize=20", "/api/stats/dashboard"};
  std::vector<double> ms;
  for (int i = 0; i < requests; ++i) {
    const auto before = Clock::now();
    auto res = c.Get(paths[i % 4], headers);
    if (!res || res->status != 200) std::fprintf(stderr, "a user request failed\n");
    ms.push_back(msSince(before));
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void print(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) { // a crowd time shorter than the logins before it
    std::printf("%-34s no round trip in the time given\n", what);
    return;
  }
  std::printf("%-34s n=%zu  p50 %7.2f ms  p99 %7.2f ms  worst %7.2f ms\n", what, ms.size(),
              ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

} // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  cv::testing::TempDir dir;
  useDataRoot(dir.path());
  cv::App app;
  const int port = startProgram(app);
  httplib::Client login("127.0.0.1", port);
  const cv::Json first = adminLogin(login);
  const std::string token = first["token"], device = first["device"];

  userRoundTrips(port, token, 100); // warm-up
  print("user alone", userRoundTrips(port, token, 400));

  std::atomic<bool> stop = false;
  std::atomic<long> healthAnswered = 0, loginsAnswered = 0;
  std::vector<std::thread> crowd;
  for (int i = 0; i < kHealthClients; ++i)
    crowd.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      while (!stop)
        if (auto res = c.Get("/api/health"); res && res->status == 200) ++healthAnswered;
    });
  for (int i = 0; i < kLoginClients; ++i)
    crowd.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_read_timeout(60, 0);
      for (long n = 0; !stop; ++n) {
        const std::string name =
            i % 2 ? "admin" : "guess" + std::to_string(i) + "_" + std::to_string(n);
        const std::string body = cv::Json{{"username", name}, {"password", "wrong1"}}.dump();
        if (auto res = c.Post("/api/auth/login", body, "application/json");
            res && res->status == 200)
          ++loginsAnswered;
      }
    });
  const auto crowdStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1)); // let the crowd fill every queue

  const auto loginStart = Clock::now();
  auto again =
      login.Post("/api/auth/login",
                 cv::Json{{"username", "admin"}, {"password", "580917"}, {"device", device}}.dump(),
                 "application/json");
  const double loginMs = msSince(loginStart);
  const auto answer = cv::Json::parse(again ? again->body : "{}", nullptr, false);
  std::printf("%-34s %7.2f ms  (%s)\n", "user's login with its mark", loginMs,
              answer.is_object() && answer.value("code", -1) == 0 ? "let in" : "refused");
  auto withoutMark = login.Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                                "application/json");
  std::printf("%-34s %s\n", "the same login without the mark",
              withoutMark ? cv::Json::parse(withoutMark->body).value("msg", "").c_str()
                          : "no answer");

  std::vector<double> underCrowd;
  while (msSince(crowdStart) < seconds * 1000.0) {
    auto some = userRoundTrips(port, token, 100);
    underCrowd.insert(underCrowd.end(), some.begin(), some.end());
  }
  std::sort(underCrowd.begin(), underCrowd.end());
  const double crowdSeconds = msSince(crowdStart) / 1000;
  stop = true;
  for (auto& t : crowd)
    t.join();
  print("user beside 200 hostile clients", underCrowd);
  std::printf("hostile answers: %.0f health/s, %.0f wrong logins/s\n",
              healthAnswered / crowdSeconds, loginsAnswered / crowdSeconds);
  app.shutdown();
  return 0;
}
