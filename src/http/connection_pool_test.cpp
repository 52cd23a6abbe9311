#include "platform/sockets.h"
#include "testing/api_fixture.h"

#include <atomic>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace cv {
namespace {

using namespace std::chrono_literals;
using testing::ApiFixture;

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

private:
  std::vector<std::unique_ptr<RawConnection>> trickling_, idle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ConnectionPoolApi : public ApiFixture {};

TEST_F(ConnectionPoolApi, RequestsGoThroughWhileSlowAndIdleClientsHoldConnections) {
  Crowd crowd(port(), 40, 200);
  std::this_thread::sleep_for(1s);
  httplib::Client c("127.0.0.1", port());
  c.set_connection_timeout(3, 0);
  c.set_read_timeout(3, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = c.Get("/api/health");
    ASSERT_TRUE(res) << "request " << i << " was not answered";
    EXPECT_EQ(res->status, 200);
  }
  // Stopping ends the trickling connections instead of waiting for them.
  const auto before = std::chrono::steady_clock::now();
  restart();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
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

} // namespace
} // namespace cv
