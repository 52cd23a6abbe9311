#include "areas/lan/lan.h"

#include "areas/lan/certificate.h"
#include "areas/users/users.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/oplog.h"
#include "common/settings.h"
#include "http/decode.h"
#include "http/stations.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/os.h"

#include <algorithm>

namespace cv::lan {
namespace {

constexpr int64_t kDefaultPort = 17890;
constexpr const char* kEnabledKey = "lan_enabled";
constexpr const char* kPortKey = "lan_port";
constexpr const char* kCertFile = "lan_certificate.pem";
constexpr const char* kKeyFile = "lan_key.pem";

struct lanReq {
  bool enabled = false;
  int64_t port = 0; // 0: the stored port
};
CV_REQUEST_FIELDS(lanReq, enabled, port)

bool enabledSetting(Handler& h) {
  return getConfig(h.DB, kEnabledKey, "0") == "1";
}

int portSetting(Handler& h) {
  const std::string stored = getConfig(h.DB, kPortKey, std::to_string(kDefaultPort));
  return static_cast<int>(wholeNumberIn(stored, 1024, 65535).value_or(kDefaultPort));
}

// The addresses stations reach this machine at; CORVANTA_LAN_ADDRESSES (comma-separated)
// stands in for them, so that tests can listen on a loopback address of their own.
std::vector<std::string> stationAddresses() {
  const auto stand_in = platform::environmentVariable("CORVANTA_LAN_ADDRESSES");
  if (!stand_in) return platform::localIPv4Addresses();
  std::vector<std::string> addresses;
  size_t begin = 0;
  while (begin <= stand_in->size()) {
    const size_t end = std::min(stand_in->find(',', begin), stand_in->size());
    if (std::string address = trimmed(stand_in->substr(begin, end - begin)); !address.empty())
      addresses.push_back(std::move(address));
    begin = end + 1;
  }
  return addresses;
}

std::string certPath(Handler& h) {
  return platform::joinPath(h.Paths.DataDir, kCertFile);
}

std::string keyPath(Handler& h) {
  return platform::joinPath(h.Paths.DataDir, kKeyFile);
}

// Writes the key through a new owner-only file moved into place, so that it is never readable
// by others, not even for a moment.
Result<void> writeKey(const std::string& path, const std::string& pem) {
  const std::string fresh = path + ".new";
  CV_TRY(platform::removeFile(fresh));
  auto file = CV_TRY(platform::File::open(fresh, platform::File::Mode::WriteOwnerOnly));
  CV_TRY(file.writeAll(pem.data(), pem.size()));
  CV_TRY(file.syncAndClose());
  return platform::replaceFile(fresh, path);
}

Result<void> writeCertificate(const std::string& path, const std::string& pem) {
  auto file = CV_TRY(platform::File::open(path, platform::File::Mode::Write));
  CV_TRY(file.writeAll(pem.data(), pem.size()));
  return file.syncAndClose();
}

// The certificate and key in the data folder, made when either is missing or unreadable.
Result<Certificate> loadOrMakeCertificate(Handler& h, const std::vector<std::string>& addresses) {
  auto cert = platform::readFile(certPath(h));
  auto key = platform::readFile(keyPath(h));
  if (cert && key && !fingerprintOf(*cert).empty()) return Certificate{*cert, *key};
  Certificate made = CV_TRY(makeCertificate(platform::hostName(), addresses));
  CV_TRY_PREFIX("保存证书失败：", writeKey(keyPath(h), made.keyPem));
  CV_TRY_PREFIX("保存证书失败：", writeCertificate(certPath(h), made.certPem));
  return made;
}

// Listens on the station addresses at `port` and returns them as a station types them
// ("https://ADDRESS:PORT"); the refusal a user reads when it cannot.
Result<std::vector<std::string>> startListening(Handler& h, int port) {
  if (!h.Lan) return failure("局域网访问不可用");
  if (CV_TRY(users::initialPasswordInUse(h.DB)))
    return failure("请先修改初始密码后再开启局域网访问");
  const auto addresses = stationAddresses();
  if (addresses.empty()) return failure("未找到本机的局域网地址");
  const Certificate cert = CV_TRY(loadOrMakeCertificate(h, addresses));
  if (!h.Lan->listen(h, addresses, port, cert.certPem, cert.keyPem)) return failure("端口已被占用");
  std::vector<std::string> urls;
  for (const auto& address : addresses)
    urls.push_back("https://" + address + ":" + std::to_string(port));
  return urls;
}

} // namespace

Reply getLan(Handler& h, Request&) {
  const auto cert = platform::readFile(certPath(h));
  return ok({{"enabled", enabledSetting(h)},
             {"port", portSetting(h)},
             {"addresses", stationAddresses()},
             {"fingerprint", cert ? fingerprintOf(*cert) : ""},
             {"listening", h.Lan && h.Lan->listening()}});
}

Reply putLan(Handler& h, Request& r) {
  auto req = CV_TRY(decodeBody<lanReq>(r));
  // A station would cut itself off; the owner decides at the PC that holds the books.
  if (!r.cv_station.empty()) return fail("请在主机上修改局域网访问设置");
  if (req.port != 0 && (req.port < 1024 || req.port > 65535)) return fail("端口须为 1024 到 65535");
  const int port = req.port != 0 ? static_cast<int>(req.port) : portSetting(h);
  if (!req.enabled) {
    if (h.Lan) h.Lan->stop();
    if (!setConfig(h.DB, kEnabledKey, "0") || !setConfig(h.DB, kPortKey, std::to_string(port)))
      return fail("保存参数失败");
    logAction(h.DB, r.cv_actor, "系统设置", "关闭局域网访问", "", "端口 " + std::to_string(port));
    return ok(message("局域网访问已关闭"));
  }
  CV_TRY(startListening(h, port));
  if (!setConfig(h.DB, kEnabledKey, "1") || !setConfig(h.DB, kPortKey, std::to_string(port))) {
    h.Lan->stop();
    return fail("保存参数失败");
  }
  logAction(h.DB, r.cv_actor, "系统设置", "开启局域网访问", "", "端口 " + std::to_string(port));
  return ok(message("局域网访问已开启"));
}

Result<std::vector<std::string>> resumeLanAccess(Handler& h) {
  if (!enabledSetting(h)) return std::vector<std::string>{};
  return startListening(h, portSetting(h));
}

void suspendForRestore(Handler& h) {
  if (h.Lan) h.Lan->stop();
}

void finishRestore(Handler& h, bool restored) {
  if (restored) {
    CV_IGNORE(setConfig(h.DB, kEnabledKey, "0"));
    return;
  }
  CV_IGNORE(resumeLanAccess(h));
}

} // namespace cv::lan
