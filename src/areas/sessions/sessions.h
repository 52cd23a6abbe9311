// The live-session register: numbering, the four statuses and the moves between them, the
// rule that an anchor is live in one session at a time, and the option lists other screens
// pick sessions and anchors from.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "common/query_builder.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/conn.h"

#include <string_view>

namespace cv::sessions {

// The filters of the session list and its workbook; an empty member sets no condition. The
// texts are used as given: the list trims what it reads, the workbook takes them as received.
struct listFilter {
  std::string status;
  std::string anchor; // inside the anchor's name
  std::string platform;
  std::string keyword; // inside the title or session number
  std::string start, end;
};
// Adds the session list's conditions to `qb`, over `live_session s`: live sessions (the list's
// scope) and one filter per member of `f`.
void addListFilter(queryBuilder& qb, const listFilter& f);
// The rows of the sessions workbook as cell arrays in column order (money in cents): the
// session list's rows for `f`, newest first.
Result<Json> exportRows(Conn& q, const listFilter& f);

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
