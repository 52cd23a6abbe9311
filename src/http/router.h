// Routes below /api: method, path as written in the API (":id" captures a segment), endpoint.
#pragma once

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

struct Route {
  const char* method;
  const char* path;
  std::variant<Endpoint, DownloadEndpoint> endpoint;
  // Set for an endpoint only administrators may call: the refusal every other login gets.
  const char* adminOnly = nullptr;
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
