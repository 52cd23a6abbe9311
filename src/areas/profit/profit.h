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
// the session's columns and figures (money in cents). Takes the connection itself.
Result<std::vector<Json>> sessionProfits(Handler& h, const boardFilter& f);

// The rows of the session-profit workbook as cell arrays in column order (money in cents).
Result<Json> exportRows(Handler& h, const boardFilter& f);

Reply listSessionCosts(Handler& h, Request& r);
Reply createSessionCost(Handler& h, Request& r);
Reply deleteSessionCost(Handler& h, Request& r);
Reply sessionProfit(Handler& h, Request& r);
Reply sessionProfitBoard(Handler& h, Request& r);

} // namespace cv::profit
