#include "http/envelope.h"

namespace cv {

// Written member by member rather than as one Json, so the data is not copied and the texts of
// rawJson values go out as they are. Text that is not valid UTF-8 (only possible in a
// hand-edited database) is replaced rather than failing the whole answer.
EnvelopePieces envelopePieces(const Reply& reply) {
  EnvelopePieces out;
  if (!reply) {
    out.head = R"({"code":)" + std::to_string(reply.error().code) + R"(,"msg":)";
    appendJsonString(out.head, reply.error().msg);
  } else if (const auto* raw = rawJsonText(*reply)) {
    out.head = R"({"code":0,"msg":"ok","data":)";
    out.raw = std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size());
  } else {
    out.head = R"({"code":0,"msg":"ok","data":)";
    appendJson(out.head, *reply);
  }
  out.tail = "}";
  return out;
}

std::string envelopeText(const Reply& reply) {
  const EnvelopePieces pieces = envelopePieces(reply);
  std::string out;
  out.reserve(pieces.head.size() + pieces.raw.size() + pieces.tail.size());
  return out.append(pieces.head).append(pieces.raw).append(pieces.tail);
}

} // namespace cv
