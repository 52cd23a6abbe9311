#include "areas/stats/recent_orders.h"
#include "http/cors.h"
#include "http/server.h"
#include "testing/api_fixture.h"

#include <httplib.h>

namespace cv {
namespace {

using testing::ApiFixture;
using testing::okData;

class HttpFrame : public ApiFixture {};

TEST_F(HttpFrame, HealthNeedsNoLogin) {
  auto res = client().Get("/api/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Json::parse(res->body), Json::parse(R"({"code":0,"msg":"ok","data":{"status":"ok"}})"));
}

TEST_F(HttpFrame, LoginGuardAnswers401Envelope) {
  for (const std::string& token :
       {std::string(), std::string("not-a-token"), std::string(64, 'a')}) {
    Json env = get("/users", token.empty() ? kNoToken : token);
    EXPECT_EQ(env, Json::parse(R"({"code":401,"msg":"登录状态已失效，请重新登录"})"));
  }
  // Unknown routes pass the guard first.
  EXPECT_EQ(get("/no/such/route", kNoToken).value("code", 0), 401);
  EXPECT_EQ(get("/auth/me", kNoToken).value("code", 0), 401);
  EXPECT_EQ(post("/auth/logout", Json::object(), kNoToken).value("code", 0), 401);
}

TEST_F(HttpFrame, UnknownRouteIs404ForALoggedInUser) {
  const std::string token = login("admin", "580917");
  for (const char* path : {"/api/nope", "/api/users/", "/api/users//status", "/api"}) {
    auto res = client().Get(path, {{"X-Token", token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found") << path;
  }
  auto wrongMethod = client().Delete("/api/users", {{"X-Token", token}});
  EXPECT_EQ(wrongMethod->status, 404);
}

TEST_F(HttpFrame, PreflightAndCorsOnlyForThePageOrigin) {
  for (const std::string& token : {std::string(), login("admin", "580917")}) {
    httplib::Headers headers{{"Origin", kPageOrigin}};
    if (!token.empty()) headers.emplace("X-Token", token);
    auto res = client().Options("/api/anything/at/all", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET,POST,PUT,DELETE,OPTIONS");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
              "Content-Type, Authorization, X-Token");
  }
  auto foreign = client().Get("/api/health", {{"Origin", "https://evil.example"}});
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
  auto nullOrigin = client().Options("/api/auth/login", {{"Origin", "null"}});
  EXPECT_EQ(nullOrigin->status, 204);
  EXPECT_FALSE(nullOrigin->has_header("Access-Control-Allow-Origin"));
  auto own = client().Get("/api/health", {{"Origin", kPageOrigin}});
  EXPECT_EQ(own->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
}

TEST_F(HttpFrame, UndecodableBodies) {
  const std::string token = login("admin", "580917");
  for (const std::string& body :
       {std::string(), std::string("{"), std::string("[1]"), std::string(R"({"status":"1"})"),
        std::string(R"({"status":1.5})")}) {
    EXPECT_FAIL(postRaw("/users/1/status", body, token), "参数格式不正确");
  }
}

TEST_F(HttpFrame, OversizedBodyIsRefusedAndTheConnectionGoesOn) {
  const std::string huge =
      R"({"username":"admin","password":")" + std::string(17 << 20, 'x') + R"("})";
  // Past the library's own cap the body is refused as too large, not read as an empty one.
  EXPECT_FAIL(postRaw("/auth/login", huge, kNoToken), "请求内容过大或层级过深");
  EXPECT_EQ(okData(get("/health", kNoToken))["status"], "ok");
}

Reply throwingEndpoint(Handler&, Request&) {
  throw std::runtime_error("boom");
}
Reply healthEndpoint(Handler&, Request&) {
  return ok({{"status", "ok"}});
}

TEST_F(HttpFrame, AFaultEndsOnlyItsRequestWith500) {
  // A second server on the same handler, with a route that faults.
  static const std::vector<Route> routes = {{"GET", "/health", healthEndpoint},
                                            {"GET", "/boom", throwingEndpoint}};
  testing::TempDir dir;
  auto manager = Manager::Open(dir.path() + "/frame.db");
  ASSERT_TRUE(manager);
  auth::Service sessions;
  config::Paths paths;
  stats::KeptMonth kept(**manager);
  Handler handler{**manager, sessions, paths, kept};
  Server server(handler, routes);
  auto base = server.Start();
  ASSERT_TRUE(base) << base.error().msg;
  const std::string token = *sessions.Issue("admin", "admin");
  httplib::Client c(*base);
  auto boom = c.Get("/api/boom", {{"X-Token", token}});
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, "");
  auto after = c.Get("/api/health");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  server.stop();
}

TEST_F(HttpFrame, OnlyTheLoopbackNamesOfThisPortAreServed) {
  const std::string port = ":" + std::to_string(this->port());
  for (const std::string& host : {"127.0.0.1" + port, "localhost" + port, "[::1]" + port}) {
    auto res = client().Get("/api/health", {{"Host", host}});
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 200) << host;
  }
  const std::string token = login("admin", "580917");
  for (const std::string& host :
       {std::string("evil.example") + port, std::string("127.0.0.1"), std::string("127.0.0.1:1"),
        std::string("localhost"), std::string("127.0.0.1") + port + ".evil.example"}) {
    for (const char* path : {"/api/health", "/api/users", "/"}) {
      auto res = client().Get(path, {{"Host", host}, {"X-Token", token}});
      ASSERT_TRUE(res) << host;
      EXPECT_EQ(res->status, 403) << host << path;
      EXPECT_EQ(res->body, "") << host << path;
    }
    auto login = client().Post("/api/auth/login", {{"Host", host}},
                               R"({"username":"admin","password":"580917"})", "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 403);
    EXPECT_EQ(login->body, "");
    auto preflight = client().Options("/api/users", {{"Host", host}, {"Origin", kPageOrigin}});
    EXPECT_EQ(preflight->status, 403);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
  }
  // The connection goes on after a refusal with a body.
  EXPECT_EQ(get("/auth/me")["data"]["username"], "admin");
}

} // namespace
} // namespace cv
