#include "testing/api_fixture.h"

#include "base/clock.h"
#include "platform/files.h"
#include "platform/os.h"

#include <algorithm>
#include <httplib.h>
#include <sqlite3.h>
#include <thread>

namespace cv::testing {

// Spelt with forward slashes, which Windows takes as well, so that tests can write a path into
// JSON text and append "/name" to it on every system.
TempDir::TempDir() : path_(platform::createTempDirectory("corvanta-test-").value()) {
  std::replace(path_.begin(), path_.end(), '\\', '/');
}

TempDir::~TempDir() {
  platform::removeTree(path_);
}

bool pollUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Json okData(const Json& envelope) {
  EXPECT_EQ(envelope.value("code", -1), 0) << envelope.dump();
  EXPECT_EQ(envelope.value("msg", ""), "ok") << envelope.dump();
  return envelope.contains("data") ? envelope["data"] : Json();
}

::testing::AssertionResult isFailure(const char* envExpr, const char*, const Json& env,
                                     const std::string& text) {
  if (env.value("code", -1) == 1 && env.value("msg", "") == text && !env.contains("data"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << envExpr << " is " << env.dump() << ", expected a refusal \"" << text << "\"";
}

void ApiFixture::SetUp() {
  dir_ = std::make_unique<TempDir>();
  start();
}

void ApiFixture::TearDown() {
  client_.reset();
  if (app_) app_->shutdown();
  app_.reset();
  clock::setFixedNow(std::nullopt);
}

void ApiFixture::start() {
  platform::setEnvironmentVariable("XDG_CONFIG_HOME", dir_->path());
  platform::setEnvironmentVariable("CORVANTA_API_PORT", std::nullopt);
  app_ = std::make_unique<App>();
  app_->startup(nullptr);
  ASSERT_EQ(app_->GetStartupError(), "");
  const std::string base = app_->GetAPIBase();
  port_ = std::stoi(base.substr(base.rfind(':') + 1));
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client_->set_keep_alive(true);
  client_->set_tcp_nodelay(true);
  client_->set_read_timeout(120, 0); // a backup or a big export on a loaded machine takes a while
  adminToken_.clear();
}

void ApiFixture::restart() {
  client_.reset();
  app_->shutdown();
  app_.reset();
  start();
}

std::string ApiFixture::tokenFor(const std::string& token) {
  if (token != kAdmin) return token == kNoToken ? "" : token;
  if (adminToken_.empty()) adminToken_ = login("admin", "580917");
  return adminToken_;
}

namespace {

Json envelopeOf(const httplib::Result& res) {
  if (!res) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
    return Json();
  }
  EXPECT_EQ(res->status, 200) << res->body;
  Json j = Json::parse(res->body, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << res->body;
  return j;
}

httplib::Headers headersWith(const std::string& token) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("X-Token", token);
  return h;
}

} // namespace

Json ApiFixture::get(const std::string& path, const std::string& token) {
  return envelopeOf(client_->Get(("/api" + path).c_str(), headersWith(tokenFor(token))));
}

Json ApiFixture::post(const std::string& path, const Json& body, const std::string& token) {
  return postRaw(path, body.dump(), token);
}

Json ApiFixture::postRaw(const std::string& path, const std::string& body,
                         const std::string& token) {
  return envelopeOf(client_->Post(("/api" + path).c_str(), headersWith(tokenFor(token)), body,
                                  "application/json"));
}

Json ApiFixture::postBytes(const std::string& path, const std::string& body,
                           const std::string& token) {
  return envelopeOf(client_->Post(("/api" + path).c_str(), headersWith(tokenFor(token)), body,
                                  "application/octet-stream"));
}

Json ApiFixture::put(const std::string& path, const Json& body, const std::string& token) {
  return envelopeOf(client_->Put(("/api" + path).c_str(), headersWith(tokenFor(token)), body.dump(),
                                 "application/json"));
}

Json ApiFixture::del(const std::string& path, const std::string& token) {
  return envelopeOf(client_->Delete(("/api" + path).c_str(), headersWith(tokenFor(token))));
}

std::string ApiFixture::login(const std::string& username, const std::string& password) {
  Json env = post("/auth/login", {{"username", username}, {"password", password}}, kNoToken);
  EXPECT_EQ(env.value("code", -1), 0) << env.dump();
  return env.contains("data") ? env["data"].value("token", "") : "";
}

std::string ApiFixture::loginNewUser(const std::string& username, const std::string& role) {
  okData(post("/users", {{"username", username}, {"password", "secret1"}, {"role", role}}));
  return login(username, "secret1");
}

Json ApiFixture::sql(const std::string& query) {
  sqlite3* db = nullptr;
  Json rows = Json::array();
  if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << dbPath();
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << query;
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Json row = Json::object();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          row[name] = static_cast<int64_t>(sqlite3_column_int64(stmt, c));
          break;
        case SQLITE_FLOAT:
          row[name] = sqlite3_column_double(stmt, c);
          break;
        case SQLITE_NULL:
          row[name] = nullptr;
          break;
        default:
          row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        }
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

int64_t ApiFixture::sqlInt(const std::string& query) {
  Json rows = sql(query);
  if (rows.empty() || rows[0].empty()) return 0;
  return toInt(rows[0].begin().value());
}

} // namespace cv::testing
