// Orders entered and shipped by stations over HTTPS beside this PC's loopback clients: POST
// /orders and POST /ship/each from 8 TLS clients alone, 8 loopback clients alone (the floor),
// and both at once. Every client keeps its connection; one more figure shows what a new TLS
// connection per request costs. The station listener stands on 127.0.0.2.
//
//   lan_bench [requests per client]
#include "bench_kit.h"
#include "platform/sockets.h"
#include "testing/api_fixture.h"
#include "testing/orders_seed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 8;
constexpr const char* kStation = "127.0.0.2";

struct Figures {
  double medianMs = 0, p99Ms = 0, perSecond = 0;
};

// A keep-alive client of loopback (plain) or of the station listener (TLS).
int stationPort = 0; // picked at start, free at that moment

// SSLClient derives from ClientImpl, so the same calls drive both kinds through the base pointer.
// A TLS client reads stationPort here, so the port must be picked before the first one is made.
std::unique_ptr<httplib::ClientImpl> makeClient(bool tls, int loopbackPort) {
  std::unique_ptr<httplib::ClientImpl> c;
  if (tls) {
    auto s = std::make_unique<httplib::SSLClient>(kStation, stationPort);
    // The client accepts whatever certificate the listener presents. The handshake and the
    // encryption still take place, and their cost is what the TLS figures show.
    s->enable_server_certificate_verification(false);
    c = std::move(s);
  } else {
    c = std::make_unique<httplib::ClientImpl>("127.0.0.1", loopbackPort);
  }
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true);
  c->set_read_timeout(120, 0);
  return c;
}

// Tells of a failed call without ending the run.
void noteFailure(const httplib::Result& res) {
  // A call counts as good only with an answer, status 200 and a body holding code 0, since a
  // refusal can also arrive as a normal HTTP answer.
  if (!res || res->status != 200 || res->body.find("\"code\":0") == std::string::npos)
    std::fprintf(stderr, "request failed: %s\n", res ? res->body.c_str() : "no answer");
}

// Runs `perClient` calls on each of the groups' clients at once; the figures of each group.
struct Group {
  bool tls;
  // Called from kClients threads at once, so anything it shares must bear that. The client number
  // and the request number together tell the call which order is its own.
  std::function<void(httplib::ClientImpl&, int client, int i)> call;
};
// Threads of all groups are started before any is joined, so two groups passed together load the
// program at the same time, while a single group runs alone. The figures come back in the order of
// the groups.
std::vector<Figures> measure(const std::vector<Group>& groups, int loopbackPort, int perClient) {
  std::vector<std::vector<std::vector<double>>> samples(groups.size());
  std::vector<double> seconds(groups.size());
  std::vector<std::thread> threads;
  for (size_t g = 0; g < groups.size(); ++g) {
    samples[g].resize(kClients);
    for (int t = 0; t < kClients; ++t)
      threads.emplace_back([&, g, t] {
        auto client = makeClient(groups[g].tls, loopbackPort);
        // The connection is opened by the first request, so its set-up, with the handshake for
        // TLS, falls into the first sample of each client.
        const auto start = Clock::now();
        for (int i = 0; i < perClient; ++i) {
          const auto before = Clock::now();
          groups[g].call(*client, t, i);
          samples[g][t].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        // Client 0 alone writes the time of its group, which keeps this slot to one writer. The
        // group's rate is reckoned over that client's span.
        if (t == 0) seconds[g] = took;
      });
  }
  for (auto& t : threads)
    t.join();
  std::vector<Figures> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<double> all;
    for (auto& s : samples[g])
      all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // With 8 clients and 200 requests each there are 1600 samples: the median is at index 800 and
    // the p99 at 1584. If client 0 took 4 s, the rate is 400 requests per second.
    out.push_back({all[all.size() / 2], all[all.size() * 99 / 100], all.size() / seconds[g]});
  }
  return out;
}

void print(const std::string& what, const Figures& f, const Figures* floor = nullptr) {
  std::printf("%-44s median %7.2f ms  p99 %7.2f ms  %7.0f req/s", what.c_str(), f.medianMs, f.p99Ms,
              f.perSecond);
  if (floor) std::printf("  median ratio to loopback %.2f", f.medianMs / floor->medianMs);
  std::printf("\n");
}

// Gives an empty token when no answer came or the answer carries none.
std::string tokenOf(httplib::ClientImpl& c, const std::string& password) {
  auto res =
      c.Post("/api/auth/login", cv::Json{{"username", "admin"}, {"password", password}}.dump(),
             "application/json");
  return res ? cv::Json::parse(res->body)["data"].value("token", "") : "";
}

} // namespace

int main(int argc, char** argv) {
  const int perClient = argc > 1 ? std::atoi(argv[1]) : 200;
  // Declared before the program object, so it is destroyed after it and the data folder outlives
  // the program.
  cv::testing::TempDir dir;
  useDataRoot(dir.path());
  setenv("CORVANTA_LAN_ADDRESSES", kStation, 1);
  cv::App app;
  const int port = startProgram(app);

  // Must come before the listener is switched on and before the first TLS client is made, as both
  // use this port.
  stationPort = cv::platform::unusedPort(kStation);
  auto admin = makeClient(false, port);
  std::string local = tokenOf(*admin, "580917");
  const httplib::Headers first{{"X-Token", local}};
  // The loopback groups go on using the token from before this change; the station logs in with
  // the new password.
  noteFailure(admin->Post("/api/auth/change-password", first,
                          R"({"old_password":"580917","new_password":"bench-2027"})",
                          "application/json"));
  noteFailure(admin->Put("/api/lan", first,
                         cv::Json{{"enabled", true}, {"port", stationPort}}.dump(),
                         "application/json"));
  // The station listener has to be enabled by now, because this login already goes through it.
  auto stationAdmin = makeClient(true, port);
  const std::string station = tokenOf(*stationAdmin, "bench-2027");
  const std::string db = dir.path() + "/Corvanta/corvanta.db";
  // Each order takes one piece. The four entry runs of 1600 orders use 6400 by default, so stock
  // does not run out during the measurement.
  const int64_t sku = cv::testing::seedSku(db, {.stock = 10'000'000, .price = 3900});
  const auto headersOf = [&](bool tls) {
    return httplib::Headers{{"X-Token", tls ? station : local}};
  };

  // Shared by all runs and clients, so no two orders get the same nickname or phone: 0 gives
  // 19710000000 and 6399 gives 19710006399.
  std::atomic<int> serial = 0;
  // Slot 2 and client 3 use list 2 * 8 + 3 = 19. The 32 lists exist from the start and each is
  // filled by one thread, so no lock is needed.
  std::vector<std::vector<int64_t>> made(4 * kClients); // order ids by (run, group, client)
  auto enter = [&](bool tls, size_t slot) {
    return Group{
        tls, [&, tls, slot](httplib::ClientImpl& c, int t, int) {
          const int k = serial++;
          const cv::Json body = {{"session_id", 1},
                                 {"buyer_nickname", "局域网买家" + std::to_string(k)},
                                 {"phone", "197" + std::to_string(10000000 + k)},
                                 {"address", "杭州市"},
                                 {"items", {{{"sku_id", sku}, {"qty", 1}, {"price", 3900}}}}};
          auto res = c.Post("/api/orders", headersOf(tls), body.dump(), "application/json");
          noteFailure(res);
          if (res && res->status == 200)
            made[slot * kClients + t].push_back(
                cv::Json::parse(res->body)["data"].value("id", int64_t{0}));
        }};
  };
  auto ship = [&](bool tls, size_t slot) {
    return Group{
        tls, [&, tls, slot](httplib::ClientImpl& c, int t, int i) {
          // Ships the order this client number entered as its i-th in the same slot. The entry run
          // of that slot must therefore come first and have made at least as many orders; at()
          // throws if the list is shorter.
          const int64_t id = made[slot * kClients + t].at(i);
          const cv::Json body = {{"rows",
                                  {{{"id", id},
                                    {"express_company", "顺丰速运"},
                                    {"express_no", "SF" + std::to_string(900000000 + id)}}}}};
          noteFailure(c.Post("/api/ship/each", headersOf(tls), body.dump(), "application/json"));
        }};
  };

  std::printf("%d clients per group, %d requests each\n", kClients, perClient);
  const Figures loopOrders = measure({enter(false, 0)}, port, perClient)[0];
  print("POST /orders, loopback alone", loopOrders);
  print("POST /orders, TLS alone", measure({enter(true, 1)}, port, perClient)[0], &loopOrders);
  // Sixteen clients run at once here. Slots 2 and 3 keep these orders apart from the earlier runs,
  // and both[0] is the TLS group because it is passed first.
  const auto both = measure({enter(true, 2), enter(false, 3)}, port, perClient);
  print("POST /orders, TLS beside loopback", both[0], &loopOrders);
  print("POST /orders, loopback beside TLS", both[1], &loopOrders);

  // Each shipping run takes the slot of the matching entry run, so every run ships orders that no
  // other run has touched.
  const Figures loopShip = measure({ship(false, 0)}, port, perClient)[0];
  print("POST /ship/each, loopback alone", loopShip);
  print("POST /ship/each, TLS alone", measure({ship(true, 1)}, port, perClient)[0], &loopShip);
  const auto shipBoth = measure({ship(true, 2), ship(false, 3)}, port, perClient);
  print("POST /ship/each, TLS beside loopback", shipBoth[0], &loopShip);
  print("POST /ship/each, loopback beside TLS", shipBoth[1], &loopShip);

  // A station that opens a new connection for every request pays the handshake each time.
  const Group health{true, [](httplib::ClientImpl& c, int, int) {
                       // Overrides the setting from makeClient, so the connection closes after
                       // each answer.
                       c.set_keep_alive(false);
                       noteFailure(c.Get("/api/health"));
                     }};
  // A quarter of the requests, 50 per client by default.
  print("GET /api/health, TLS, new connection each", measure({health}, port, perClient / 4)[0]);
  app.shutdown();
  return 0;
}
