// The live-session register: numbering, the four statuses and the moves between them, the
// rule that an anchor is live in one session at a time, and the option lists other screens
// pick sessions and anchors from.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

namespace cv::sessions {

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
