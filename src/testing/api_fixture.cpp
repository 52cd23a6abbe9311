/*
 * Runs the program inside the test process on a fresh temporary folder and talks to it over HTTP
 * on 127.0.0.1. Settings reach the program through environment variables, so they are in place
 * before the App is built, and the port is read back from it once it is up. The request helpers
 * turn a token marker into a header, send, and return the parsed JSON envelope, which okData and
 * isFailure then check. The SQL helpers go round the API on a separate connection to whatever
 * dbPath() names.
 */
#include "testing/api_fixture.h"

#include "base/clock.h"
#include "platform/files.h"
#include "platform/os.h"
#include "storage/direct_connection.h"
#include "testing/sqlite_seed.h"

#include <algorithm>
#include <httplib.h>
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
    // The deadline is looked at only after `done` has said no, so even a limit of zero asks once,
    // and a state reached during the last sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Both checks are non-fatal: a refused call marks the test failed but still returns, with a null
// Json when the envelope has no data.
Json okData(const Json& envelope) {
  EXPECT_EQ(envelope.value("code", -1), 0) << envelope.dump();
  EXPECT_EQ(envelope.value("msg", ""), "ok") << envelope.dump();
  return envelope.contains("data") ? envelope["data"] : Json();
}

::testing::AssertionResult isFailure(const char* envExpr, const char*, const Json& env,
                                     const std::string& text) {
  // The default -1 makes an envelope without a code fail here. A "data" key counts even when its
  // value is null, so {"code":1,"msg":"x","data":null} is not accepted as a refusal.
  if (env.value("code", -1) == 1 && env.value("msg", "") == text && !env.contains("data"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << envExpr << " is " << env.dump() << ", expected a refusal \"" << text << "\"";
}

void ApiFixture::SetUp() {
  dir_ = std::make_unique<TempDir>();
  if (auto server = PostgresDatabase::server()) {
    pg_ = std::make_unique<PostgresDatabase>(*server);
    // The address stays empty when the test's database could not be created; the fatal check then
    // returns before the program is started.
    ASSERT_FALSE(pg_->address().empty());
  }
  start();
}

void ApiFixture::TearDown() {
  // The client goes first, closing its kept-alive connection before the server shuts down.
  client_.reset();
  // googletest calls TearDown even after a fatal failure in SetUp, so there may be no program yet.
  if (app_) app_->shutdown();
  app_.reset();
  clock::setFixedNow(std::nullopt);
  // Drops the test's database, which has to wait until the program using it is gone. The fixed
  // time and the environment variable are process-wide and would otherwise carry over into the
  // next test.
  pg_.reset();
  platform::setEnvironmentVariable("CORVANTA_DATABASE", std::nullopt);
}

void ApiFixture::restartOn(const std::string& database) {
  // Stays set for later restarts too, and takes precedence over the PostgreSQL database in both
  // start() and dbPath().
  database_ = database;
  restart();
}

void ApiFixture::start() {
  platform::setEnvironmentVariable("XDG_CONFIG_HOME", dir_->path());
  platform::setEnvironmentVariable("CORVANTA_API_PORT", std::nullopt);
  std::optional<std::string> database;
  if (!database_.empty())
    database = database_;
  else if (pg_)
    database = pg_->address();
  platform::setEnvironmentVariable("CORVANTA_DATABASE", database);
  app_ = std::make_unique<App>();
  app_->startup(nullptr);
  ASSERT_EQ(app_->GetStartupError(), "");
  const std::string base = app_->GetAPIBase();
  port_ = std::stoi(base.substr(base.rfind(':') + 1));
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client_->set_keep_alive(true);
  client_->set_tcp_nodelay(true);
  client_->set_read_timeout(120, 0); // a backup or a big export on a loaded machine takes a while
  // Login sessions do not outlive a restart, so the next call made as administrator has to log in
  // again.
  adminToken_.clear();
}

void ApiFixture::restart() {
  client_.reset();
  app_->shutdown();
  app_.reset();
  start();
}

std::string ApiFixture::tokenFor(const std::string& token) {
  // Any token other than the two markers is sent as it stands, which lets a test present a made-up
  // one. kNoToken becomes an empty string, for which headersWith adds no header.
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
  // Refusals are expected with status 200 too; they differ only in the envelope's code.
  EXPECT_EQ(res->status, 200) << res->body;
  // With exceptions turned off, a body that is not JSON yields a discarded value, reported by the
  // check below instead of a throw.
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

// Sends the body untouched but still labelled as JSON, so a test can also post malformed text.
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
  // Must pass kNoToken: with the default token, tokenFor would call login again without end.
  Json env = post("/auth/login", {{"username", username}, {"password", password}}, kNoToken);
  EXPECT_EQ(env.value("code", -1), 0) << env.dump();
  return env.contains("data") ? env["data"].value("token", "") : "";
}

std::string ApiFixture::loginNewUser(const std::string& username, const std::string& role) {
  okData(post("/users", {{"username", username}, {"password", "secret1"}, {"role", role}}));
  return login(username, "secret1");
}

Json ApiFixture::sql(const std::string& query) {
  auto db = DirectConnection::open(dbPath(), true);
  if (!db) {
    ADD_FAILURE() << db.error().msg;
    return Json::array();
  }
  auto rows = (*db)->conn().queryMaps(query);
  if (!rows) {
    ADD_FAILURE() << rows.error().msg << " in " << query;
    return Json::array();
  }
  return *rows;
}

std::vector<std::string> ApiFixture::tableNames() {
  // Both queries name their column "name", so the loop below reads either engine's rows alike.
  const char* query = engine() == Engine::postgresql
                          ? "SELECT table_name AS name FROM information_schema.tables "
                            "WHERE table_schema = 'public' ORDER BY table_name"
                          : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";
  std::vector<std::string> names;
  for (const Json& row : sql(query))
    names.push_back(row["name"].get<std::string>());
  return names;
}

void ApiFixture::refuseUpdates(const std::string& table, const std::string& when,
                               const std::string& message) {
  // The name comes from the table, so a table can carry one such trigger at a time.
  const std::string name = "refuse_" + table;
  // PostgreSQL needs a function for the trigger to call. RETURN NEW lets rows that miss the
  // condition through, since a BEFORE trigger that returns null would silently skip them.
  if (engine() == Engine::postgresql) {
    writeSql(dbPath(), "CREATE FUNCTION " + name +
                           "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " +
                           (when.empty() ? "" : "IF " + when + " THEN ") + "RAISE EXCEPTION '" +
                           message + "'; " + (when.empty() ? "" : "END IF; ") +
                           "RETURN NEW; END $$; CREATE TRIGGER " + name + " BEFORE UPDATE ON " +
                           table + " FOR EACH ROW EXECUTE FUNCTION " + name + "();");
    return;
  }
  // For table "skus", condition "NEW.stock < 0" and message "disk" this gives: CREATE TRIGGER
  // refuse_skus BEFORE UPDATE ON skus WHEN NEW.stock < 0 BEGIN SELECT RAISE(ABORT, 'disk'); END;
  writeSql(dbPath(), "CREATE TRIGGER " + name + " BEFORE UPDATE ON " + table +
                         (when.empty() ? "" : " WHEN " + when) + " BEGIN SELECT RAISE(ABORT, '" +
                         message + "'); END;");
}

int64_t ApiFixture::sqlInt(const std::string& query) {
  Json rows = sql(query);
  // A failed query also comes back from sql() as an empty array, so 0 can mean no rows or a
  // failure already reported.
  if (rows.empty() || rows[0].empty()) return 0;
  return toInt(rows[0].begin().value());
}

} // namespace cv::testing
