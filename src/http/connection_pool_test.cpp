#include "areas/lan/certificate.h"
#include "areas/stats/recent_orders.h"
#include "http/server.h"
#include "platform/sockets.h"
#include "testing/api_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <thread>

namespace cv {
namespace {

using namespace std::chrono_literals;
using testing::ApiFixture;
using testing::pollUntil;

using RawConnection = platform::LoopbackClient;

// Clients that send a header a byte at a time, never finishing it, and clients that connect
// and send nothing, on a thread of their own.
class Crowd {
public:
  Crowd(int port, int trickling, int idle) {
    for (int i = 0; i < trickling; ++i)
      trickling_.push_back(std::make_unique<RawConnection>(port));
    for (int i = 0; i < idle; ++i)
      idle_.push_back(std::make_unique<RawConnection>(port));
    for (auto& c : trickling_)
      c->send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
    thread_ = std::thread([this] {
      while (!stop_) {
        for (auto& c : trickling_)
          c->send("X");
        std::this_thread::sleep_for(500ms);
      }
    });
  }
  ~Crowd() {
    stop_ = true;
    thread_.join();
  }
  // Whether the server has closed every one of the crowd's connections.
  bool closedByServer() {
    for (const auto* group : {&trickling_, &idle_})
      for (auto& c : *group)
        if (!c->closedByServer()) return false;
    return true;
  }

private:
  std::vector<std::unique_ptr<RawConnection>> trickling_, idle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ConnectionPoolApi : public ApiFixture {};

TEST_F(ConnectionPoolApi, RequestsGoThroughWhileSlowAndIdleClientsHoldConnections) {
  Crowd crowd(port(), 40, 200);
  ASSERT_TRUE(pollUntil([&] { return apiLoad().connections >= 240; }))
      << "the server took in " << apiLoad().connections << " of the crowd's connections";
  httplib::Client c("127.0.0.1", port());
  c.set_connection_timeout(3, 0);
  c.set_read_timeout(3, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = c.Get("/api/health");
    ASSERT_TRUE(res) << "request " << i << " was not answered";
    EXPECT_EQ(res->status, 200);
  }
  // Stopping ends the trickling connections instead of waiting out the grace for requests
  // received: they are closed while the grace still runs.
  std::atomic<bool> closedInTime{false};
  std::thread watch([&] {
    closedInTime = pollUntil([&] { return crowd.closedByServer(); }, Server::kStopGrace / 2);
  });
  restart();
  watch.join();
  EXPECT_TRUE(closedInTime) << "the crowd's connections stood in the first half of the grace";
}

TEST_F(ConnectionPoolApi, AHeaderThatNeverEndsIsCutOff) {
  RawConnection slow(port());
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.send("GET /api/health HTTP/1.1\r\n"));
  const auto started = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - started < 20s) {
    slow.send("X"); // a byte a second never lets a single read time out
    std::this_thread::sleep_for(1s);
    closed = slow.closedByServer();
  }
  EXPECT_TRUE(closed) << "the connection still stood after 20 s";
}

std::string healthRequest(int port) {
  return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST_F(ConnectionPoolApi, KeepAliveConnectionsHoldNoWorkerBetweenRequests) {
  // More idle keep-alive connections than the server has workers, each between two requests.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(idle.back()->send(healthRequest(port())));
    ASSERT_EQ(idle.back()->receive(5000).substr(0, 12), "HTTP/1.1 200") << "connection " << i;
  }
  httplib::Client other("127.0.0.1", port());
  other.set_read_timeout(5, 0);
  auto res = other.Get("/api/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // None of them was closed to make room.
  for (size_t i = 0; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(healthRequest(port())));
    EXPECT_EQ(idle[i]->receive(5000).substr(0, 12), "HTTP/1.1 200") << "connection " << i;
  }
}

// An endpoint that holds its worker until the gate opens, counting the requests it holds.
struct Gate {
  std::mutex mu;
  std::condition_variable changed;
  int inside = 0, most = 0, passed = 0;
  bool open = false;

  void pass() {
    std::unique_lock lock(mu);
    most = std::max(most, ++inside);
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    --inside;
    ++passed;
    changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 10s, done);
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    changed.notify_all();
  }
};
Gate* gate = nullptr;

Reply heldEndpoint(Handler&, Request&) {
  gate->pass();
  return ok({{"status", "held"}});
}
// Leaves a failure on its thread's OpenSSL error queue, as a failed parse of a certificate text
// does, and answers more than a socket takes at once.
Reply largeAfterTlsFailureEndpoint(Handler&, Request&) {
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  return ok({{"filler", std::string(8 << 20, 'x')}});
}
Reply whoEndpoint(Handler&, Request& r) {
  return ok({{"username", r.cv_username}});
}

// A server of its own with routes that hold their workers: the login route (which needs no
// login) and one for a logged-in user.
class HeldServer : public ::testing::Test {
protected:
  void SetUp() override {
    gate = &gate_;
    manager_ = std::move(*Manager::Open(dir_.path() + "/held.db"));
    kept_ = std::make_unique<stats::KeptMonth>(*manager_);
    handler_ = std::make_unique<Handler>(Handler{*manager_, sessions_, paths_, *kept_});
    server_ = std::make_unique<Server>(*handler_, routes_);
    base_ = *server_->Start();
    token_ = *sessions_.Issue("admin", "admin");
  }
  void TearDown() override {
    gate_.release();
    joinHeld();
    server_->stop();
    gate = nullptr;
  }
  // Holds `n` requests in the login route, each on a thread of its own: without a login, or
  // with one.
  void hold(int n, bool signedIn = false) {
    for (int i = 0; i < n; ++i)
      held_.emplace_back([this, signedIn] {
        httplib::Client c(base_);
        c.set_read_timeout(30, 0);
        httplib::Headers headers;
        if (signedIn) headers.emplace("X-Token", token_);
        auto res = c.Post("/api/auth/login", headers, "{}", "application/json");
        if (res && res->status == 200) ++answered_;
      });
  }
  void joinHeld() {
    for (auto& t : held_)
      if (t.joinable()) t.join();
  }

  const std::vector<Route> routes_ = {{"POST", "/auth/login", heldEndpoint, kPublic},
                                      {"GET", "/auth/me", whoEndpoint, kAnyLogin}};
  Gate gate_;
  testing::TempDir dir_;
  std::unique_ptr<Manager> manager_;
  auth::Service sessions_;
  config::Paths paths_;
  std::unique_ptr<stats::KeptMonth> kept_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<Server> server_;
  std::string base_, token_;
  std::vector<std::thread> held_;
  std::atomic<int> answered_ = 0;
};

TEST_F(HeldServer, RequestsWithoutALoginShareAFewWorkers) {
  hold(40);
  ASSERT_TRUE(gate_.waitFor([&] { return gate_.inside >= 4; }));
  // A logged-in user is served while every request without a login waits its turn.
  httplib::Client user(base_);
  user.set_read_timeout(5, 0);
  auto me = user.Get("/api/auth/me", {{"X-Token", token_}});
  ASSERT_TRUE(me) << "the logged-in request was not answered";
  EXPECT_EQ(Json::parse(me->body)["data"]["username"], "admin");
  gate_.release();
  joinHeld();
  EXPECT_EQ(answered_, 40);
  EXPECT_EQ(gate_.most, 4);
}

TEST_F(HeldServer, StoppingAnswersTheRequestsAlreadyReceived) {
  hold(4);
  hold(2, true);
  ASSERT_TRUE(gate_.waitFor([&] { return gate_.inside == 6; }));
  const int port = std::stoi(base_.substr(base_.rfind(':') + 1));
  RawConnection idle(port);
  std::thread stopping([this] { server_->stop(); });
  // New connections are closed unanswered from now on; then the held requests are let go.
  for (;;) {
    RawConnection probe(port);
    const std::string asked =
        "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Token: " + token_ + "\r\n\r\n";
    if (!probe.send(asked) || probe.receive(5000).empty()) break;
  }
  EXPECT_TRUE(idle.receive(5000).empty()) << "an idle connection is closed without an answer";
  EXPECT_TRUE(idle.closedByServer());
  gate_.release();
  stopping.join();
  joinHeld();
  EXPECT_EQ(answered_, 6);
  EXPECT_EQ(gate_.passed, 6);
}

TEST_F(HeldServer, AStaleTlsFailureOnAWorkerDoesNotCutTheNextAnswer) {
  auto certificate = lan::makeCertificate("pool-test", {"127.0.0.1"});
  ASSERT_TRUE(certificate);
  const std::vector<Route> routes = {{"GET", "/large", largeAfterTlsFailureEndpoint, kPublic}};
  Server tls(*handler_, routes);
  const int port = platform::unusedPort("127.0.0.1");
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(
      tls.StartStation("127.0.0.1", port, {host}, certificate->certPem, certificate->keyPem));
  httplib::SSLClient c("127.0.0.1", port);
  c.enable_server_certificate_verification(false);
  c.set_read_timeout(10, 0);
  for (int i = 0; i < 3; ++i) {
    auto res = c.Get("/api/large");
    ASSERT_TRUE(res) << "answer " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(Json::parse(res->body)["data"]["filler"].get<std::string>().size(), 8u << 20);
  }
  tls.stop();
}

} // namespace
} // namespace cv
