// Takes cost figures out of what a login without the costs right receives. The answers of
// every endpoint and the columns of every workbook go through here, so one list of names
// decides what counts as a cost.
#pragma once

#include "base/json.h"

#include <string_view>

namespace cv::auth {

// True for a member that carries a cost or a figure built from one: cost_price, cost_amount,
// cost, gross_profit, profit, profits, margins, sample loss amounts, and any member whose name
// contains cost, profit or margin, or begins with gross.
bool isCostMember(std::string_view name);
// True for a workbook column of costs: 成本价, 成本, 总成本, 毛利, 毛利率(%), 损耗金额, and
// any other header naming 成本 or 毛利.
bool isCostColumn(std::string_view header);

// Removes every cost member from `answer`, at any depth, raw row lists included (members
// absent, not zero).
void stripCosts(Json& answer);

} // namespace cv::auth
