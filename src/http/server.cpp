#include "http/server.h"

#include "auth/cost_filter.h"
#include "http/cors.h"
#include "http/decode.h"
#include "http/router.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/socket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <openssl/pem.h>
#include <string_view>

namespace cv {
namespace {

constexpr size_t kWorkerThreads = 32;
// Requests without a live login (logins, health checks) share this many of the workers; a
// login's password check is slow on purpose.
constexpr size_t kAnonymousWorkers = 4;
constexpr size_t kLargeAnswerBytes = 4 * 1024 * 1024;

// Sent with a fixed length, which keeps the library from compressing the answer: over the
// loopback, compressing a list of several megabytes took longer than building it. The reply
// is kept until it is sent, so that the text of a raw list goes out from its own bytes.
void answerEnvelope(httplib::Response& res, Reply reply) {
  struct Answer {
    Reply reply;
    EnvelopePieces pieces;
  };
  auto answer = std::make_shared<Answer>(Answer{std::move(reply), {}});
  answer->pieces = envelopePieces(answer->reply);
  const std::array<std::string_view, 3> parts{answer->pieces.head, answer->pieces.raw,
                                              answer->pieces.tail};
  res.status = 200;
  res.set_content_provider(parts[0].size() + parts[1].size() + parts[2].size(),
                           "application/json; charset=utf-8",
                           [answer, parts](size_t offset, size_t length, httplib::DataSink& sink) {
                             // The bytes [offset, offset + length) of the pieces laid end to end.
                             for (const std::string_view part : parts) {
                               if (offset >= part.size()) {
                                 offset -= part.size();
                                 continue;
                               }
                               const size_t n = std::min(length, part.size() - offset);
                               if (!sink.write(part.data() + offset, n)) return false;
                               length -= n;
                               offset = 0;
                               if (length == 0) break;
                             }
                             return true;
                           });
}

// `name` for a Content-Disposition header: an ASCII stand-in for old clients and the UTF-8
// name percent-encoded beside it.
std::string dispositionOf(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string ascii, encoded;
  for (unsigned char ch : name) {
    // ASCII only: isalnum may count the bytes of a UTF-8 text as letters under some locales.
    const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= 'A' && ch <= 'Z') || std::strchr("-._~", ch);
    ascii += ch < 0x80 && ch != '"' && ch != '\\' && ch >= 0x20 ? static_cast<char>(ch) : '_';
    if (plain) {
      encoded += static_cast<char>(ch);
    } else {
      encoded += '%';
      encoded += kHex[ch >> 4];
      encoded += kHex[ch & 15];
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// Streams the endpoint's temporary file and removes it once the answer is done with it.
void answerDownload(httplib::Response& res, const DownloadReply& reply) {
  if (!reply) return answerEnvelope(res, tl::unexpected(reply.error()));
  const Download& d = *reply;
  auto file = std::make_shared<platform::File>();
  const auto size = platform::fileStatus(d.path);
  if (auto opened = platform::File::open(d.path, platform::File::Mode::Read); opened && size)
    *file = std::move(*opened);
  if (!file->isOpen()) {
    CV_IGNORE(platform::removeFile(d.path));
    return answerEnvelope(res, fail("读取下载文件失败"));
  }
  res.status = 200;
  res.set_header("Content-Disposition", dispositionOf(d.name));
  res.set_header("Cache-Control", "no-store");
  for (const auto& [name, value] : d.headers)
    res.set_header(name, value);
  res.set_content_provider(
      static_cast<size_t>(size->size), d.mime,
      [file](size_t, size_t length, httplib::DataSink& sink) {
        char block[64 * 1024];
        const auto n = file->read(block, std::min(length, sizeof block));
        return n && *n > 0 && sink.write(block, *n);
      },
      [file, path = d.path](bool) {
        *file = platform::File();
        CV_IGNORE(platform::removeFile(path));
      });
}

void answerNotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("404 page not found", "text/plain");
}

// Only the program's own page may read answers across origins.
void setCorsHeaders(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Origin") == kPageOrigin)
    res.set_header("Access-Control-Allow-Origin", kPageOrigin);
  res.set_header("Access-Control-Allow-Methods", "GET,POST,PUT,DELETE,OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization, X-Token");
}

// The names this server answers to. A page elsewhere can point its own name at 127.0.0.1 (DNS
// rebinding) and so become same-origin to the API; its requests still carry its own name in
// Host and are refused. The window's page comes from the custom scheme and calls the API at
// 127.0.0.1 by address, so it passes too.
std::vector<std::string> loopbackHosts(int port) {
  const std::string suffix = ":" + std::to_string(port);
  return {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
}

// Loads the certificate and key (PEM) into a TLS context that speaks TLS 1.2 and later.
bool configureTls(SSL_CTX& ctx, const std::string& certPem, const std::string& keyPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
      BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
      BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), BIO_free);
  if (!certBio || !keyBio) return false;
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  return cert && key && SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
         SSL_CTX_use_certificate(&ctx, cert.get()) == 1 &&
         SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
}

// Answers a request refused before its body was read. What follows on the connection is that
// body, so the connection ends with the answer.
void refuseUnread(httplib::Response& res, int status) {
  res.status = status;
  res.set_header("Connection", "close");
  ConnectionPool::closeAfterThisRequest();
}

bool carriesBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The media type of the body, in lower case, without its parameters.
std::string mediaTypeOf(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  type.erase(type.find_last_not_of(" \t") + 1);
  type.erase(0, type.find_first_not_of(" \t"));
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return type;
}

// The media type a body sent to `route` must have: a page cannot send these across origins
// without asking first, which it is refused.
const char* expectedMediaType(const Route* route) {
  return route && route->body == BodyKind::Bytes ? "application/octet-stream" : "application/json";
}

// The refusal of a login whose role lacks the route's right, or nullptr when it may call it. A
// plain user (and an account of an older database with a role of no meaning, which acts as one)
// keeps the texts of the administrator-only routes.
const char* refusalFor(const Route& route, const std::string& role) {
  if (route.access.kind != Access::Kind::NeedsRight || auth::roleHas(role, route.access.right))
    return nullptr;
  const bool plainUser = role == "user" || !auth::validRole(role);
  return route.refusal && plainUser ? route.refusal : auth::kRoleRefused;
}

// Reads the body through the library's content reader, keeping at most `maxBytes` and, but
// for an uploaded file's bytes, only a JSON shape within the decoder's limits; a body past a
// limit is drained and marked, and its bytes are let go at once.
// A request without Content-Length or Transfer-Encoding has no body; asking the library for
// one would wait for the client to close the connection.
void readBody(const httplib::Request& req, const httplib::ContentReader* reader, size_t maxBytes,
              Request& r) {
  if (!reader || !(req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))) return;
  const bool json = req.get_header_value("Content-Type") != "application/octet-stream";
  decode::ShapeLimits shape;
  const bool whole = (*reader)([&](const char* data, size_t length) {
    if (r.bodyTooLarge) return true;
    if (r.body.size() + length > maxBytes || (json && !shape.feed({data, length}))) {
      r.bodyTooLarge = true;
      std::string().swap(r.body);
      return true;
    }
    r.body.append(data, length);
    return true;
  });
  // The library itself stops at a Content-Length over the same cap, before any of it is read:
  // such a body is not kept either, rather than passed on as an empty one.
  if (!whole) {
    r.bodyTooLarge = true;
    std::string().swap(r.body);
  }
}

// Accepting only hands the connection to the pool, so it runs on the accepting thread.
class HandOver : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> accepted) override { accepted(); }
  void shutdown() override {}
};

} // namespace

// The library's server, its connections handed to the pool instead of a thread each, the pool
// serving them one request at a time through the library.
class LibraryServer : public httplib::Server {
public:
  explicit LibraryServer(ConnectionPool& pool) : pool_(pool) {}
  // Reads, routes and answers one request; false when the connection cannot go on.
  bool serveOne(httplib::Stream& stream, bool last) {
    bool closed = false;
    return process_request(stream, last, closed, nullptr) && !closed;
  }

private:
  bool process_and_close_socket(socket_t sock) override {
    pool_.add(static_cast<platform::SocketHandle>(sock));
    return true;
  }
  ConnectionPool& pool_;
};

Server::Server(Handler& handler, const std::vector<Route>& routes, PageLookup page)
    : handler_(handler), router_(routes), page_(std::move(page)) {}

void Server::TlsContextFree::operator()(ssl_ctx_st* ctx) const {
  SSL_CTX_free(ctx);
}

Server::~Server() {
  stop();
}

void Server::configure() {
  pool_ = std::make_unique<ConnectionPool>(
      kWorkerThreads, kAnonymousWorkers,
      [this](httplib::Stream& stream, bool last) { return http_->serveOne(stream, last); },
      [this](const std::string& token, const std::string& peer) {
        return handler_.Auth.Validate(token, station_ ? peer : std::string()).has_value();
      },
      tls_.get());
  http_ = std::make_unique<LibraryServer>(*pool_);
  auto& http = *http_;
  http.new_task_queue = [] { return new HandOver; };
  http.set_read_timeout(10, 0); // for each read; the pool bounds a whole header
  http.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(ConnectionPool::kIdleLimit).count());
  http.set_keep_alive_max_count(std::numeric_limits<int>::max());
  http.set_payload_max_length(decode::kMaxBodyBytes);
  http.set_tcp_nodelay(true); // small answers on keep-alive would otherwise wait for delayed ACKs

  // Recovery, CORS, login guard, then the route: one function for every method.
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader* reader) {
    try {
      const std::string host = req.get_header_value("Host");
      if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end())
        return refuseUnread(res, 403);
      if (req.has_header("Origin") && !origins_.contains(req.get_header_value("Origin")))
        return refuseUnread(res, 403);
      setCorsHeaders(req, res);
      if (req.method == "OPTIONS") {
        if (carriesBody(req)) ConnectionPool::closeAfterThisRequest();
        res.status = 204;
        return;
      }
      const bool isApi = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
      if (!isApi) {
        auto file = page_ && req.method == "GET" ? page_(req.path) : std::nullopt;
        if (!file) return answerNotFound(res);
        // The page files are static: sent from the embedded bytes with a fixed length, which
        // also keeps the library from compressing them anew on every request.
        const std::string_view body = file->body;
        res.set_content_provider(body.size(), std::string(file->mime),
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                   return sink.write(body.data() + offset, length);
                                 });
        return;
      }
      Request r;
      r.method = req.method;
      r.path = req.path.substr(4);
      const Route* route = router_.match(r.method, r.path, r.params);
      if (carriesBody(req) && mediaTypeOf(req) != expectedMediaType(route))
        return refuseUnread(res, 415);
      // Without a login the body may only be small.
      const bool loggedIn = handler_.Auth.Validate(req.get_header_value("X-Token")).has_value();
      if (reader)
        readBody(req, reader, loggedIn ? decode::kMaxBodyBytes : decode::kMaxAnonymousBodyBytes, r);
      else
        r.body = req.body;
      r.token = req.get_header_value("X-Token");
      if (station_) r.cv_station = req.remote_addr;
      if (!route || route->access.kind != Access::Kind::Public) {
        auto session = handler_.Auth.Validate(r.token, r.cv_station);
        if (!session) return answerEnvelope(res, failCode(401, "登录状态已失效，请重新登录"));
        r.cv_username = session->Username;
        r.cv_role = session->Role;
        r.cv_actor = auth::actorName(session->Username);
      }
      if (!route) return answerNotFound(res);
      if (const char* refusal = refusalFor(*route, r.cv_role))
        return answerEnvelope(res, fail(refusal));
      r.query.insert(req.params.begin(), req.params.end());
      if (auto checked = checkQueryText(r); !checked)
        return answerEnvelope(res, tl::unexpected(checked.error()));
      if (const auto* endpoint = std::get_if<Endpoint>(&route->endpoint)) {
        Reply reply = (*endpoint)(handler_, r);
        if (reply && !auth::roleHas(r.cv_role, auth::Right::Costs)) auth::stripCosts(*reply);
        answerEnvelope(res, std::move(reply));
        // The rows of a big answer are freed by now: hand their pages back to the system, which
        // the allocator would otherwise keep for the next big answer on this thread.
        if (res.content_length_ > kLargeAnswerBytes) platform::releaseFreeMemory();
        return;
      }
      answerDownload(res, std::get<DownloadEndpoint>(route->endpoint)(handler_, r));
    } catch (const std::exception& e) {
      std::cerr << "panic while handling " << req.method << " " << req.path << ": " << e.what()
                << std::endl;
      res = httplib::Response();
      res.status = 500;
    }
  };
  auto plain = [dispatch](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res, nullptr);
  };
  auto withBody = [dispatch](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
  http.Get(".*", plain);
  http.Delete(".*", plain);
  http.Options(".*", plain);
  http.Post(".*", withBody);
  http.Put(".*", withBody);
  // A DELETE body above the cap is refused by the library before routing.
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 413) answerEnvelope(res, fail(decode::kTooLargeText));
  });
}

Result<int> Server::bind(const std::string& address, int port) {
  auto& http = *http_;
  // No second instance may share a fixed port (see platform/socket.h). The listening socket
  // is remembered to widen its backlog after the bind (below).
  auto listeningSocket = std::make_shared<socket_t>(INVALID_SOCKET);
  http.set_socket_options([listeningSocket](socket_t sock) {
    platform::prepareListeningSocket(static_cast<uintptr_t>(sock));
    *listeningSocket = sock;
  });
  platform::clearSocketError();
  if (port == 0)
    port = http.bind_to_any_port(address);
  else if (!http.bind_to_port(address, port))
    port = -1;
  if (port <= 0) return failure(platform::lastSocketErrorText("cannot listen"));
  // The library listens with a backlog of 5; a burst of connections (the page loading its
  // lists, many clients ordering at once) would overflow it and lose requests. Listening
  // again on the same socket only widens the queue.
  if (*listeningSocket != INVALID_SOCKET)
    platform::widenListenQueue(static_cast<uintptr_t>(*listeningSocket));
  return port;
}

void Server::serve() {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    http_->listen_after_bind();
    *ended = true;
  });
  // A stop() that came before the serving loop began would be lost, so wait for it.
  while (!http_->is_running() && !*ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Result<std::string> Server::Start() {
  const char* env = std::getenv("CORVANTA_API_PORT");
  const std::string portText = env ? env : "";
  int port = 0;
  if (!portText.empty()) {
    char* end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 65535)
      return failure("listen tcp: address 127.0.0.1:" + portText + ": invalid port");
    port = static_cast<int>(value);
  }
  const std::string address = "127.0.0.1:" + (portText.empty() ? std::string("0") : portText);
  configure();
  auto bound = bind("127.0.0.1", port);
  if (!bound) return failure("listen tcp " + address + ": bind: " + bound.error().msg);
  hosts_ = loopbackHosts(*bound);
  origins_ = OwnOrigins(hosts_, "http://");
  serve();
  return "http://127.0.0.1:" + std::to_string(*bound);
}

Result<void> Server::StartStation(const std::string& address, int port,
                                  std::vector<std::string> hosts, const std::string& certPem,
                                  const std::string& keyPem) {
  tls_.reset(SSL_CTX_new(TLS_server_method()));
  if (!tls_ || !configureTls(*tls_, certPem, keyPem)) return failure("证书或私钥无法读取");
  configure();
  CV_TRY(bind(address, port));
  hosts_ = std::move(hosts);
  origins_ = OwnOrigins(hosts_, "https://");
  station_ = true;
  serve();
  return {};
}

// The library's own stop would cut the answers being sent, so it comes after the pool has let
// them finish; until then the pool closes every new connection.
void Server::stop() {
  if (pool_) pool_->drain(kStopGrace);
  stopListening();
  if (thread_.joinable()) thread_.join();
  if (pool_) pool_->stop();
}

void Server::stopListening() {
  if (pool_) pool_->drain(std::chrono::steady_clock::duration::zero());
  if (http_) http_->stop();
}

} // namespace cv
