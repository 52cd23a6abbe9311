// What an endpoint sees of an HTTP request, independent of the server library.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cv {

struct Request {
  std::string method;
  std::string path;                          // below /api, e.g. "/orders/12/cancel"
  std::map<std::string, std::string> params; // path captures, e.g. "id" -> "12"
  std::multimap<std::string, std::string> query;
  std::string body;
  bool bodyTooLarge = false; // the body passed a limit (size, nesting, members) and was not kept
  std::string token;         // the X-Token header
  std::string cv_station;    // the client address of a request from the network; empty on this PC
  // The login of the request, set by the login guard.
  std::string cv_username;
  std::string cv_role;
  // The name the log and ledger rows written for this request give the acting account.
  std::string cv_actor;

  // The first query value of `name`, or the empty text.
  std::string queryValue(std::string_view name) const {
    auto it = query.find(std::string(name));
    return it == query.end() ? std::string() : it->second;
  }
  bool hasQuery(std::string_view name) const { return query.count(std::string(name)) > 0; }
};

} // namespace cv
