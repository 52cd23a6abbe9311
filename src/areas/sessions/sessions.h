// The live-session register: numbering, the four statuses and the moves between them, the
// rule that an anchor is live in one session at a time, and the option lists other screens
// pick sessions and anchors from.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::sessions {

// The rows of the sessions workbook as cell arrays in column order (money in cents): live
// sessions of `status` and of an anchor containing `anchor` (when given) that started inside
// [start, end], newest first, with the number and amount of their counted orders.
Result<Json> exportRows(Conn& q, std::string_view status, std::string_view anchor,
                        std::string_view start, std::string_view end);

Reply listSessions(Handler& h, Request& r);
Reply sessionOptions(Handler& h, Request& r);
Reply anchorOptions(Handler& h, Request& r);
Reply getSession(Handler& h, Request& r);
Reply createSession(Handler& h, Request& r);
Reply updateSession(Handler& h, Request& r);
Reply deleteSession(Handler& h, Request& r);
Reply startSession(Handler& h, Request& r);
Reply endSession(Handler& h, Request& r);
Reply cancelSession(Handler& h, Request& r);

} // namespace cv::sessions
