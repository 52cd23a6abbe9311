#include "http/envelope.h"

namespace cv {

// Written member by member rather than as one Json, so the data is not copied and the texts of
// rawJson values go out as they are. Text that is not valid UTF-8 (only possible in a
// hand-edited database) is replaced rather than failing the whole answer.
std::string envelopeText(const Reply& reply) {
  std::string out;
  if (reply) {
    if (const auto* raw = rawJsonText(*reply)) out.reserve(raw->size() + 64);
    out += R"({"code":0,"msg":"ok","data":)";
    appendJson(out, *reply);
  } else {
    out = R"({"code":)" + std::to_string(reply.error().code) + R"(,"msg":)";
    appendJsonString(out, reply.error().msg);
  }
  out += '}';
  return out;
}

} // namespace cv
