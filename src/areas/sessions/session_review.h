// The review of a live session: its figures from the orders, refunds and sample records, and
// the free review note stored on the session.
#pragma once

#include "base/json.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

#include <cstdint>

namespace cv::sessions {

// The eleven figures of session `sessionId`, all money in cents. Takes the connection for each
// of its three reads, so never call it while holding a Conn; a failed read counts as zeros.
Json sessionStats(Handler& h, int64_t sessionId);

Reply sessionReview(Handler& h, Request& r);
Reply saveSessionReview(Handler& h, Request& r);

} // namespace cv::sessions
