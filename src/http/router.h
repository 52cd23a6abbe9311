// Routes below /api: method, path as written in the API (":id" captures a segment), endpoint,
// and who may call it.
#pragma once

#include "auth/rights.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

#include <string>
#include <variant>
#include <vector>

namespace cv {

using Endpoint = Reply (*)(Handler&, Request&);
// An endpoint whose success is a file to download rather than an envelope.
using DownloadEndpoint = DownloadReply (*)(Handler&, Request&);

// What the body of a request to a route is: a JSON document, or the raw bytes of an upload.
enum class BodyKind { Json, Bytes };

// Who may call a route: anyone (the login itself), any live login (its own account), or a
// login whose role holds one right.
struct Access {
  enum class Kind { Public, AnyLogin, NeedsRight };
  Kind kind;
  auth::Right right = auth::Right::Read;

  constexpr Access(auth::Right needed) : kind(Kind::NeedsRight), right(needed) {}
  constexpr explicit Access(Kind k) : kind(k) {}
};
inline constexpr Access kPublic{Access::Kind::Public};
inline constexpr Access kAnyLogin{Access::Kind::AnyLogin};

struct Route {
  const char* method;
  const char* path;
  std::variant<Endpoint, DownloadEndpoint> endpoint;
  Access access;
  // The refusal a plain user gets from a route it may not call (the administrator-only ones);
  // the other roles, and routes without one, get auth::kRoleRefused.
  const char* refusal = nullptr;
  BodyKind body = BodyKind::Json;
};

// Matches method and path against the routes; fills the captures of the match into
// `params`. nullptr when no route matches.
class Router {
public:
  explicit Router(const std::vector<Route>& routes);
  const Route* match(const std::string& method, const std::string& path,
                     std::map<std::string, std::string>& params) const;

private:
  struct Compiled {
    const Route* route;
    std::vector<std::string> segments; // ":name" marks a capture
  };
  std::vector<Compiled> routes_;
};

} // namespace cv
