// What a live session really earned: the costs it carries beside its orders (paid promotion,
// venue, staff), and its profit after goods, commission, platform fee, freight, lost samples
// and those costs, per session and as a board over many sessions. A refund completed later
// changes the session's figure, never the month it was sold in.
#pragma once

#include "base/json.h"
#include "base/result.h"
#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"
#include "storage/derived_tables.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::profit {

inline constexpr std::array<std::string_view, 4> costKinds{"投流", "场地", "人工", "其他"};

// The filters of the board and its workbook (texts as the request carries them).
struct boardFilter {
  std::string start, end, anchor, platform;
};

// The profit figures of every live session that matches `f`, newest first, each an object of
// the session's columns and figures (money in cents), from the kept sums or, for
// `Source::fresh`, from the orders, lines, claims and freight. Takes the connection itself.
Result<std::vector<Json>> sessionProfits(Handler& h, const boardFilter& f, Source source);

// The profit figures of one live session as sessionProfits gives them, or null when there is no
// such session.
Result<Json> oneSessionProfit(Handler& h, int64_t id, Source source);

// Prices again, a few blocks to a transaction, the commission of the kept blocks that writes
// marked or that were priced with other terms than their anchor's of today, so that the
// answers find them priced. Runs outside the requests (start-up and the background upkeep),
// which only read. Takes the connection itself.
Result<void> priceSessionSums(Handler& h);

// The rows of the session-profit workbook as cell arrays in column order (money in cents).
Result<Json> exportRows(Handler& h, const boardFilter& f);

Reply listSessionCosts(Handler& h, Request& r);
Reply createSessionCost(Handler& h, Request& r);
Reply deleteSessionCost(Handler& h, Request& r);
Reply sessionProfit(Handler& h, Request& r);
Reply sessionProfitBoard(Handler& h, Request& r);

} // namespace cv::profit
