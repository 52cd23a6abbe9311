#include "http/envelope.h"

namespace cv {

std::string envelopeText(const Reply& reply) {
  Json body = Json::object();
  if (reply) {
    body["code"] = 0;
    body["msg"] = "ok";
    body["data"] = *reply;
  } else {
    body["code"] = reply.error().code;
    body["msg"] = reply.error().msg;
  }
  // Text that is not valid UTF-8 (only possible in a hand-edited database) is replaced
  // rather than failing the whole answer.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace cv
