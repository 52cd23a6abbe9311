// Access from other PCs: the refusals of /lan, the TLS listener on a loopback address of its
// own (127.0.0.2 stands in for the machine's network address), its Host check, and tokens that
// stay with the listener they were issued on.
#include "areas/lan/certificate.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "testing/api_fixture.h"

#include <filesystem>
#include <httplib.h>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <regex>
#include <thread>

namespace cv::testing {
namespace {

constexpr const char* kStation = "127.0.0.2";
constexpr const char* kNewPassword = "shop-2027";

// What a client that pins the certificate sees: the SHA-256 of the certificate the server
// presented, and the raw answer to the request it then sent.
struct TlsExchange {
  std::string fingerprint;
  std::string answer;
};

TlsExchange tlsExchange(int port, const std::string& request) {
  TlsExchange seen;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        SSL_CTX_free);
  // No chain to check a self-signed certificate against: the fingerprint is the check.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  BIO* bio = BIO_new_ssl_connect(ctx.get());
  std::unique_ptr<BIO, decltype(&BIO_free_all)> owner(bio, BIO_free_all);
  BIO_set_conn_hostname(bio, (std::string(kStation) + ":" + std::to_string(port)).c_str());
  if (BIO_do_handshake(bio) != 1) return seen;
  SSL* ssl = nullptr;
  BIO_get_ssl(bio, &ssl);
  std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl), X509_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &size) != 1) return seen;
  char pair[4];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    seen.fingerprint += pair;
  }
  BIO_write(bio, request.data(), static_cast<int>(request.size()));
  char block[4096];
  for (int n; (n = BIO_read(bio, block, sizeof block)) > 0;)
    seen.answer.append(block, static_cast<size_t>(n));
  return seen;
}

class LanTest : public ApiFixture {
protected:
  void SetUp() override {
    platform::setEnvironmentVariable("CORVANTA_LAN_ADDRESSES", kStation);
    ApiFixture::SetUp();
  }
  void TearDown() override {
    ApiFixture::TearDown();
    platform::setEnvironmentVariable("CORVANTA_LAN_ADDRESSES", std::nullopt);
  }

  // The administrator leaves the initial password, which enabling requires; returns the token.
  std::string changeInitialPassword() {
    okData(post("/auth/change-password",
                {{"old_password", "580917"}, {"new_password", kNewPassword}}));
    return login("admin", kNewPassword);
  }

  // A client of the station listener that accepts its self-signed certificate.
  std::unique_ptr<httplib::SSLClient> station(int port) {
    auto c = std::make_unique<httplib::SSLClient>(kStation, port);
    c->enable_server_certificate_verification(false);
    c->set_connection_timeout(5, 0);
    return c;
  }

  Json stationJson(int port, const std::string& method, const std::string& path,
                   const std::string& token, const Json& body = nullptr) {
    auto c = station(port);
    const httplib::Headers headers{{"X-Token", token}};
    auto res = method == "GET"
                   ? c->Get(("/api" + path).c_str(), headers)
                   : c->Post(("/api" + path).c_str(), headers, body.dump(), "application/json");
    if (!res) return {{"transport", httplib::to_string(res.error())}};
    return Json::parse(res->body, nullptr, false);
  }

  std::string stationLogin(int port, const std::string& username, const std::string& password) {
    const Json env = stationJson(port, "POST", "/auth/login", "",
                                 {{"username", username}, {"password", password}});
    return env.value("data", Json::object()).value("token", "");
  }

  Json putRaw(const std::string& path, const std::string& body, const std::string& token) {
    const std::string sent = token == kAdmin ? login("admin", "580917") : token;
    auto res = client().Put(("/api" + path).c_str(), {{"X-Token", sent}}, body, "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }

  std::string setting(const std::string& key) {
    const Json rows = sql("SELECT value FROM sys_config WHERE key = '" + key + "'");
    return rows.empty() ? "" : rows[0]["value"].get<std::string>();
  }
};

TEST_F(LanTest, RefusalsWriteNothingAndLeaveThePortClosed) {
  const int kPort = platform::unusedPort(kStation);
  const std::string clerk = loginNewUser("clerk");
  // Another program holds a port on the station address.
  httplib::Server squatter;
  const int taken = squatter.bind_to_any_port(kStation);
  ASSERT_GT(taken, 0);

  struct Case {
    const char* what;
    std::string token;
    std::string body;
    const char* text;
  } cases[] = {
      {"a plain user reads nothing", clerk, "", "仅管理员可设置局域网访问"},
      {"nor changes it", clerk, R"({"enabled":true,"port":18711})", "仅管理员可设置局域网访问"},
      {"the administrator still has the initial password", kAdmin,
       R"({"enabled":true,"port":18711})", "请先修改初始密码后再开启局域网访问"},
      {"port below 1024", kAdmin, R"({"enabled":true,"port":443})", "端口须为 1024 到 65535"},
      {"port above 65535", kAdmin, R"({"enabled":false,"port":65536})", "端口须为 1024 到 65535"},
      {"port as text", kAdmin, R"({"enabled":true,"port":"18711"})", "参数格式不正确"},
      {"enabled as a number", kAdmin, R"({"enabled":1,"port":18711})", "参数格式不正确"},
  };
  for (const auto& c : cases) {
    const Json env = c.body.empty() ? get("/lan", c.token) : putRaw("/lan", c.body, c.token);
    EXPECT_FAIL(env, c.text) << c.what;
  }

  // Any enabled account with the initial password blocks it, not only the administrator's.
  const std::string admin = changeInitialPassword();
  okData(
      post("/users", {{"username", "packer1"}, {"password", "580917"}, {"role", "user"}}, admin));
  EXPECT_FAIL(put("/lan", {{"enabled", true}, {"port", kPort}}, admin),
              "请先修改初始密码后再开启局域网访问");
  // Disabled, it no longer counts; a port in use is named as such.
  const int64_t packerId = sqlInt("SELECT id FROM sys_user WHERE username = 'packer1'");
  okData(post("/users/" + std::to_string(packerId) + "/status", {{"status", 0}}, admin));
  EXPECT_FAIL(put("/lan", {{"enabled", true}, {"port", taken}}, admin), "端口已被占用");

  EXPECT_EQ(setting("lan_enabled"), "");
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action LIKE '%局域网%'"), 0);
  const Json lan = okData(get("/lan", admin));
  EXPECT_EQ(lan["enabled"], false);
  EXPECT_EQ(lan["listening"], false);
  EXPECT_EQ(lan["port"], 17890);
  EXPECT_EQ(lan["addresses"], Json::array({kStation}));
  EXPECT_FALSE(station(kPort)->Get("/api/health"));
}

TEST_F(LanTest, StationListenerSpeaksOnlyTlsWithItsCertificateAndItsOwnHost) {
  const int kPort = platform::unusedPort(kStation);
  const std::string admin = changeInitialPassword();
  okData(put("/lan", {{"enabled", true}, {"port", kPort}}, admin));
  const Json lan = okData(get("/lan", admin));
  EXPECT_EQ(lan["enabled"], true);
  EXPECT_EQ(lan["listening"], true);
  EXPECT_EQ(lan["port"], kPort);
  const std::string fingerprint = lan["fingerprint"];
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << fingerprint;

  // The client pins the certificate by its fingerprint and talks through it.
  const std::string host = std::string("Host: ") + kStation + ":" + std::to_string(kPort);
  const TlsExchange pinned =
      tlsExchange(kPort, "GET /api/health HTTP/1.1\r\n" + host + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(pinned.fingerprint, fingerprint);
  EXPECT_EQ(pinned.answer.rfind("HTTP/1.1 200", 0), 0u) << pinned.answer;
  EXPECT_NE(pinned.answer.find(R"({"status":"ok"})"), std::string::npos) << pinned.answer;
  // The certificate on disk is the one served, and only its owner may read the key.
  const std::string dataDir = platform::joinPath(dataRoot(), "Corvanta");
  EXPECT_EQ(
      lan::fingerprintOf(*platform::readFile(platform::joinPath(dataDir, "lan_certificate.pem"))),
      fingerprint);
#ifndef _WIN32
  const auto perms =
      std::filesystem::status(platform::joinPath(dataDir, "lan_key.pem")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

  // Any other Host is refused without a body: another name, the loopback name, another port.
  for (const std::string& foreign :
       {"shop.example:" + std::to_string(kPort), "127.0.0.1:" + std::to_string(kPort),
        "127.0.0.2:" + std::to_string(kPort + 1), std::string("127.0.0.2")}) {
    const TlsExchange refused = tlsExchange(kPort, "GET /api/health HTTP/1.1\r\nHost: " + foreign +
                                                       "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(refused.answer.rfind("HTTP/1.1 403", 0), 0u) << foreign << ": " << refused.answer;
    EXPECT_NE(refused.answer.find("Content-Length: 0\r\n"), std::string::npos) << refused.answer;
  }
  // The page of the station's own origin may call the API; another origin, or the loopback one,
  // may not.
  const std::string own = "https://" + std::string(kStation) + ":" + std::to_string(kPort);
  for (const auto& [origin, status] : std::vector<std::pair<std::string, std::string>>{
           {own, "200"},
           {"https://shop.example", "403"},
           {"http://127.0.0.1:" + std::to_string(port()), "403"}}) {
    const TlsExchange answered =
        tlsExchange(kPort, "GET /api/health HTTP/1.1\r\n" + host + "\r\nOrigin: " + origin +
                               "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answered.answer.rfind("HTTP/1.1 " + status, 0), 0u)
        << origin << ": " << answered.answer;
  }
  // Plain HTTP on the station port gets no answer at all.
  httplib::Client plain(kStation, kPort);
  plain.set_read_timeout(5, 0);
  EXPECT_FALSE(plain.Get("/api/health"));
}

TEST_F(LanTest, TokensStayWithTheListenerThatIssuedThem) {
  const int kPort = platform::unusedPort(kStation);
  const std::string admin = changeInitialPassword();
  okData(put("/lan", {{"enabled", true}, {"port", kPort}}, admin));
  const std::string stationToken = stationLogin(kPort, "admin", kNewPassword);
  ASSERT_FALSE(stationToken.empty());

  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '登录成功' AND content = "
                   "'用户从局域网 127.0.0.1 登录系统'"),
            1);
  // An account given the initial password after the enable still cannot come in from outside.
  okData(post("/users", {{"username", "temp"}, {"password", "580917"}, {"role", "user"}}, admin));
  EXPECT_FAIL(
      stationJson(kPort, "POST", "/auth/login", "", {{"username", "temp"}, {"password", "580917"}}),
      "初始密码不能用于局域网登录，请先在主机上修改密码");
  EXPECT_FALSE(login("temp", "580917").empty()) << "on this PC it still works";

  EXPECT_EQ(okData(stationJson(kPort, "GET", "/auth/me", stationToken))["username"], "admin");
  EXPECT_EQ(get("/auth/me", stationToken).value("code", -1), 401);
  EXPECT_EQ(stationJson(kPort, "GET", "/auth/me", admin).value("code", -1), 401);
  EXPECT_EQ(okData(get("/auth/me", admin))["username"], "admin");
  // A station may not reconfigure the access it came through.
  const Json changed = [&] {
    auto c = station(kPort);
    auto res =
        c->Put("/api/lan", {{"X-Token", stationToken}}, R"({"enabled":false})", "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }();
  EXPECT_FAIL(changed, "请在主机上修改局域网访问设置");
  EXPECT_EQ(okData(get("/lan", admin))["listening"], true);
  // A file download streams through TLS as through loopback.
  auto backup = station(kPort)->Post("/api/backup/download", {{"X-Token", stationToken}}, "{}",
                                     "application/json");
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->status, 200);
  EXPECT_EQ(backup->body.rfind("SQLite format 3", 0), 0u);
  EXPECT_GT(backup->body.size(), 4096u);
}

TEST_F(LanTest, WrongPasswordsAtAStationSlowDownThatStationOnly) {
  const int kPort = platform::unusedPort(kStation);
  const std::string admin = changeInitialPassword();
  okData(put("/lan", {{"enabled", true}, {"port", kPort}}, admin));
  // Guessing spread over several names still counts against the one station.
  for (const std::string name : {"admin", "packer", "boss", "clerk", "admin"}) {
    EXPECT_FAIL(stationJson(kPort, "POST", "/auth/login", "",
                            {{"username", name}, {"password", "guess123"}}),
                "用户名或密码不正确");
  }
  const Json throttled = stationJson(kPort, "POST", "/auth/login", "",
                                     {{"username", "admin"}, {"password", kNewPassword}});
  EXPECT_TRUE(std::regex_match(throttled.value("msg", ""),
                               std::regex("登录失败次数过多，请 (30|29) 秒后再试")))
      << throttled.dump();
  // The owner at this PC is not locked out by it.
  EXPECT_FALSE(login("admin", kNewPassword).empty());
}

TEST_F(LanTest, ListenerFollowsTheSettingThroughRestartDisableAndRestore) {
  const int kPort = platform::unusedPort(kStation);
  std::string admin = changeInitialPassword();
  const std::string backup =
      okData(post("/backup", {{"path", dataRoot() + "/before.db"}}, admin))["path"];
  okData(put("/lan", {{"enabled", true}, {"port", kPort}}, admin));
  EXPECT_EQ(setting("lan_enabled"), "1");
  EXPECT_EQ(setting("lan_port"), std::to_string(kPort));
  EXPECT_EQ(sqlInt("SELECT COUNT(1) FROM sys_log WHERE action = '开启局域网访问'"), 1);

  restart();
  admin = login("admin", kNewPassword);
  EXPECT_EQ(okData(get("/lan", admin))["listening"], true);
  EXPECT_EQ(okData(stationJson(kPort, "GET", "/health", ""))["status"], "ok");

  // The same certificate after the restart: a paired station stays paired.
  const std::string fingerprint = okData(get("/lan", admin))["fingerprint"];
  okData(put("/lan", {{"enabled", false}}, admin));
  EXPECT_FALSE(station(kPort)->Get("/api/health"));
  EXPECT_EQ(setting("lan_enabled"), "0");
  EXPECT_EQ(setting("lan_port"), std::to_string(kPort)) << "a missing port keeps the stored one";
  okData(put("/lan", {{"enabled", true}}, admin));
  EXPECT_EQ(okData(get("/lan", admin))["fingerprint"], fingerprint);
  ASSERT_TRUE(station(kPort)->Get("/api/health"));

  // Enabling again takes the addresses anew on the same port.
  okData(put("/lan", {{"enabled", true}, {"port", kPort}}, admin));
  ASSERT_TRUE(station(kPort)->Get("/api/health"));

  // A restore ends the listening, even one asked for at a station (whose connection the end
  // cuts): the restored accounts have to earn it anew.
  const std::string stationToken = stationLogin(kPort, "admin", kNewPassword);
  stationJson(kPort, "POST", "/backup/restore", stationToken, {{"path", backup}});
  // The restore goes on after the cut; turning the setting off is its last step but the log.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (okData(get("/lan", admin))["enabled"] == true &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(station(kPort)->Get("/api/health"));
  const Json after = okData(get("/lan", admin));
  EXPECT_EQ(after["enabled"], false);
  EXPECT_EQ(after["listening"], false);
}

} // namespace
} // namespace cv::testing
