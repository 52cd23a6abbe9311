// The answer of every endpoint: {code, msg, data}. Endpoints return ok(...) or fail(...) and
// never touch status codes or headers; the dispatcher writes the envelope.
#pragma once

#include "base/json.h"
#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

using Reply = Result<Json>;

inline Reply ok(Json data) {
  return data;
}
inline tl::unexpected<Error> fail(std::string msg) {
  return failure(std::move(msg), 1);
}
inline tl::unexpected<Error> failCode(int code, std::string msg) {
  return failure(std::move(msg), code);
}
// `data` of a confirmation: {"message": text}.
inline Json message(std::string text) {
  return Json{{"message", std::move(text)}};
}

// A file answered as a download in place of an envelope (the browser saves it): the dispatcher
// sends the file at `path` under the name `name` with the type `mime`, then removes the file,
// which is the endpoint's temporary copy, with `headers` beside it (what the file's answer would
// have said in an envelope). A failure is answered as an envelope.
struct Download {
  std::string path;
  std::string name;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
};
using DownloadReply = Result<Download>;

// The JSON text of the envelope for a reply.
std::string envelopeText(const Reply& reply);

// The same text in three pieces: `head`, then `raw`, the text of data that is a rawJson value
// as a whole (empty otherwise; the data is then in `head`), then `tail`. A list of several
// megabytes is sent from where it lies instead of being copied into one text. `raw` points
// into `reply`, which must outlive it.
struct EnvelopePieces {
  std::string head;
  std::string_view raw;
  std::string tail;
};
EnvelopePieces envelopePieces(const Reply& reply);

} // namespace cv
