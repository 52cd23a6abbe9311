/*
 * Tests what the server does around an endpoint, through real HTTP requests: the login guard, the
 * Host and Origin checks, media types, body limits, unknown routes and faults. Most tests use the
 * fixture's server and client; one starts a second server with its own routes, and one writes raw
 * bytes to a socket to send headers that a normal client would not produce. Refusals come in two
 * forms that the tests keep apart: an envelope with a code and a message, or a bare HTTP status
 * with an empty or plain body.
 */
#include "app/route_table.h"
#include "areas/stats/recent_orders.h"
#include "http/cors.h"
#include "http/server.h"
#include "platform/sockets.h"
#include "testing/api_fixture.h"

#include <httplib.h>
#include <regex>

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
  // Parsed before comparing, so the order of the members does not matter.
  EXPECT_EQ(Json::parse(res->body), Json::parse(R"({"code":0,"msg":"ok","data":{"status":"ok"}})"));
}

TEST_F(HttpFrame, LoginGuardAnswers401Envelope) {
  for (const std::string& token :
       {std::string(), std::string("not-a-token"), std::string(64, 'a')}) {
    Json env = get("/users", token.empty() ? kNoToken : token);
    // The whole envelope is compared, so a `data` member beside the code and the message would
    // fail the test.
    EXPECT_EQ(env, Json::parse(R"({"code":401,"msg":"登录状态已失效，请重新登录"})"));
  }
  // Unknown routes pass the guard first.
  EXPECT_EQ(get("/no/such/route", kNoToken).value("code", 0), 401);
  EXPECT_EQ(get("/auth/me", kNoToken).value("code", 0), 401);
  EXPECT_EQ(post("/auth/logout", Json::object(), kNoToken).value("code", 0), 401);
}

TEST_F(HttpFrame, UnknownRouteIs404ForALoggedInUser) {
  const std::string token = login("admin", "580917");
  // A slash at the end, an empty segment and the bare prefix must not be taken for a neighbouring
  // route such as /users.
  for (const char* path : {"/api/nope", "/api/users/", "/api/users//status", "/api"}) {
    auto res = client().Get(path, {{"X-Token", token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found") << path;
  }
  // The path exists for other methods; a method it lacks answers 404 as well, not 405.
  auto wrongMethod = client().Delete("/api/users", {{"X-Token", token}});
  EXPECT_EQ(wrongMethod->status, 404);
}

TEST_F(HttpFrame, PreflightAndCorsOnlyForThePageOrigin) {
  // A browser sends a preflight without the page's token, so the answer must be the same with and
  // without one.
  for (const std::string& token : {std::string(), login("admin", "580917")}) {
    httplib::Headers headers{{"Origin", kPageOrigin}};
    if (!token.empty()) headers.emplace("X-Token", token);
    // No route has this path: a preflight is answered before routes are looked up.
    auto res = client().Options("/api/anything/at/all", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET,POST,PUT,DELETE,OPTIONS");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
              "Content-Type, Authorization, X-Token");
  }
  // Any other page is refused before anything is read, preflight or not.
  for (const char* origin : {"https://evil.example", "null", "http://127.0.0.1:1"}) {
    // "null" is what browsers send for a page without an origin of its own, such as a sandboxed
    // frame. The last origin differs from this server's in its port alone, which is enough to make
    // it foreign.
    auto foreign = client().Get("/api/health", {{"Origin", origin}});
    EXPECT_EQ(foreign->status, 403) << origin;
    EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin")) << origin;
    auto preflight = client().Options("/api/auth/login", {{"Origin", origin}});
    EXPECT_EQ(preflight->status, 403) << origin;
  }
  auto own = client().Get("/api/health", {{"Origin", kPageOrigin}});
  EXPECT_EQ(own->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
}

TEST_F(HttpFrame, UndecodableBodies) {
  const std::string token = login("admin", "580917");
  // In turn: nothing at all, JSON cut short, an array where an object is needed, a text for an
  // integer and a fraction for an integer. All end in the same message, as none of them breaks a
  // named rule.
  for (const std::string& body :
       {std::string(), std::string("{"), std::string("[1]"), std::string(R"({"status":"1"})"),
        std::string(R"({"status":1.5})")}) {
    EXPECT_FAIL(postRaw("/users/1/status", body, token), "参数格式不正确");
  }
}

TEST_F(HttpFrame, OversizedBodyIsRefusedAndTheConnectionGoesOn) {
  // 17 MiB is more than kMaxBodyBytes (16 MiB), while the shape is an object of two members, so
  // size is the sole reason to refuse it.
  const std::string huge =
      R"({"username":"admin","password":")" + std::string(17 << 20, 'x') + R"("})";
  // Past the library's own cap the body is refused as too large, not read as an empty one.
  EXPECT_FAIL(postRaw("/auth/login", huge, kNoToken), "请求内容过大或层级过深");
  // A further request shows that the server still answers after the refusal.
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
  static const std::vector<Route> routes = {{"GET", "/health", healthEndpoint, kPublic},
                                            {"GET", "/boom", throwingEndpoint, auth::Right::Read}};
  // Declared before the manager, so it is destroyed after it and the database is closed before its
  // directory goes.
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
  // This server has its own session service, so a token from the fixture's login would not be
  // known here.
  const std::string token = *sessions.Issue("admin", "admin");
  httplib::Client c(*base);
  auto boom = c.Get("/api/boom", {{"X-Token", token}});
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  // The text of the exception must not reach the client.
  EXPECT_EQ(boom->body, "");
  // The route is public, so no token is needed; an answer shows that the throw did not end the
  // server.
  auto after = c.Get("/api/health");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  // Stopped while the objects its handler was built from are still alive.
  server.stop();
}

TEST_F(HttpFrame, OnlyTheLoopbackNamesOfThisPortAreServed) {
  const std::string port = ":" + std::to_string(this->port());
  for (const std::string& host : {"127.0.0.1" + port, "localhost" + port, "[::1]" + port}) {
    auto res = client().Get("/api/health", {{"Host", host}});
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 200) << host;
  }
  // A valid token and, further down, the right password leave the Host header as the only ground
  // for refusal.
  const std::string token = login("admin", "580917");
  // Besides a foreign name these are a missing port, another port, and the right host and port
  // followed by more text, which a comparison of the beginning alone would accept.
  for (const std::string& host :
       {std::string("evil.example") + port, std::string("127.0.0.1"), std::string("127.0.0.1:1"),
        std::string("localhost"), std::string("127.0.0.1") + port + ".evil.example"}) {
    // A public route, a guarded one and a path outside the API: the Host check comes before all of
    // them.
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
    // The page's own origin does not make up for a wrong Host, and the refusal grants no CORS
    // permission.
    auto preflight = client().Options("/api/users", {{"Host", host}, {"Origin", kPageOrigin}});
    EXPECT_EQ(preflight->status, 403);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
  }
  // The connection goes on after a refusal with a body.
  EXPECT_EQ(get("/auth/me")["data"]["username"], "admin");
}

// The status line's code of a raw request's answer; 0 when none came.
int statusOfRaw(int port, const std::string& request) {
  platform::LoopbackClient raw(port);
  if (!raw.connected() || !raw.send(request)) return 0;
  const std::string answer = raw.receive(5000);
  // In "HTTP/1.1 200 OK" the code is the three characters from position 9. Any other beginning
  // counts as no answer.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST_F(HttpFrame, TwoHostHeadersOrANulInHostAre400) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // The request asks for the connection to be closed, so the answer is not followed by a wait for
  // the next request.
  const std::string line = "GET /api/health HTTP/1.1\r\n", end = "Connection: close\r\n\r\n";
  // The unchanged request passes, so each 400 below is due to the one change made to it.
  EXPECT_EQ(statusOfRaw(port(), line + host + end), 200);
  // Even two equal Host headers are refused, as different readers could pick different ones.
  EXPECT_EQ(statusOfRaw(port(), line + host + host + end), 400);
  EXPECT_EQ(statusOfRaw(port(), line + host + "Host: evil.example\r\n" + end), 400);
  std::string withNul = host;
  // Puts a NUL and an x after the port. Read as a C string, the value would end at the NUL and
  // look like the right host.
  withNul.insert(withNul.find("\r\n"), std::string("\0x", 2));
  EXPECT_EQ(statusOfRaw(port(), line + withNul + end), 400);
  std::string nulInside = host;
  // The first colon is at position 4, so the NUL goes in at 9, between "127" and ".0.0.1".
  nulInside.insert(nulInside.find(':') + 5, std::string("\0", 1));
  EXPECT_EQ(statusOfRaw(port(), line + nulInside + end), 400);
}

class HttpOrigins : public ApiFixture {
protected:
  // Every table row, to show that a refused request changed nothing.
  std::string everyRow() {
    std::string all;
    // Each engine lists its tables in a catalog of its own. Sorting by name keeps two snapshots
    // comparable.
    const char* tables = engine() == Engine::postgresql
                             ? "SELECT table_name AS name FROM information_schema.tables "
                               "WHERE table_schema = 'public' ORDER BY table_name"
                             : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";
    // The search tables' own pages are bytes, not texts.
    for (const auto& t : sql(tables))
      all += t["name"].get<std::string>() +
             sql("SELECT * FROM \"" + t["name"].get<std::string>() + "\"")
                 .dump(-1, ' ', false, Json::error_handler_t::replace);
    return all;
  }
  std::vector<std::string> backupFiles() {
    return platform::fileNamesIn(
        platform::joinPath(platform::joinPath(dataRoot(), "Corvanta"), "backups"));
  }
};

// Every route of the table with a body of the wrong media type, and with a foreign Origin:
// refused before the handler, and nothing written. The captures are filled with an id that
// names a row, so that a route that ran would change it.
TEST_F(HttpOrigins, EveryRouteRefusesOtherMediaTypesAndForeignOrigins) {
  // The login and the product come before the snapshot, since whatever they write would otherwise
  // count as a change.
  const std::string token = login("admin", "580917");
  okData(post("/products", {{"name", "茶杯"}, {"category", "杯具"}}, token));
  const std::string before = everyRow();
  const auto filesBefore = backupFiles();
  // Matches a capture in a route's path: /users/:id/status is requested as /api/users/1/status.
  const std::regex capture(":[a-z_]+");
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* mediaType;
    int status;
  };
  for (const Route& route : routeTable()) {
    const std::string path = "/api" + std::regex_replace(route.path, capture, "1");
    // Such a route takes raw bytes as application/octet-stream, the others JSON. Each kind is also
    // tried with the media type of the other.
    const bool bytes = route.body == BodyKind::Bytes;
    // The bytes are the 16 that open an SQLite file, its closing NUL included, so the body itself
    // looks plausible to a route that takes a database.
    const std::string body =
        bytes ? std::string("SQLite format 3\0", 16) : R"({"name":"x","id":1})";
    // The first three cases are wrong in the media type alone and expect 415; the last two have
    // the right media type and a wrong Origin, and expect 403.
    const Case cases[] = {
        {"text/plain", {}, "text/plain", 415},
        {"form", {}, "application/x-www-form-urlencoded", 415},
        {"the other kind", {}, bytes ? "application/json" : "application/octet-stream", 415},
        {"foreign origin",
         {{"Origin", "https://evil.example"}},
         bytes ? "application/octet-stream" : "application/json",
         403},
        {"null origin",
         {{"Origin", "null"}},
         bytes ? "application/octet-stream" : "application/json",
         403},
    };
    for (const Case& c : cases) {
      httplib::Headers headers = c.headers;
      // With a valid token the login guard cannot be what refuses the request.
      headers.emplace("X-Token", token);
      // Built by hand because the method comes from the route table.
      httplib::Request req;
      req.method = route.method;
      req.path = path + (bytes ? "?offset=0&last=1" : "");
      req.headers = headers;
      req.body = body;
      req.set_header("Content-Type", c.mediaType);
      auto res = client().send(req);
      ASSERT_TRUE(res) << route.method << " " << path << " " << c.what;
      EXPECT_EQ(res->status, c.status) << route.method << " " << path << " " << c.what;
      EXPECT_EQ(res->body, "") << route.method << " " << path << " " << c.what;
    }
  }
  // Compared once after all routes; a difference tells that some refused request wrote, not which
  // one.
  EXPECT_EQ(everyRow(), before);
  EXPECT_EQ(backupFiles(), filesBefore);
  // The media types the page sends still pass, parameters and case aside.
  auto json = client().Post("/api/auth/login", R"({"username":"admin","password":"580917"})",
                            "Application/JSON; charset=utf-8");
  ASSERT_TRUE(json);
  EXPECT_EQ(Json::parse(json->body)["code"], 0);
  // The server's own address is accepted as an origin besides the window's, provided the port is
  // this one.
  auto own =
      client().Post("/api/auth/login", {{"Origin", "http://127.0.0.1:" + std::to_string(port())}},
                    R"({"username":"admin","password":"580917"})", "application/json");
  EXPECT_EQ(Json::parse(own->body)["code"], 0);
  auto window = client().Post("/api/auth/login", {{"Origin", kPageOrigin}},
                              R"({"username":"admin","password":"580917"})", "application/json");
  EXPECT_EQ(Json::parse(window->body)["code"], 0);
}

} // namespace
} // namespace cv
