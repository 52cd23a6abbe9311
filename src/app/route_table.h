// The API's index: every endpoint below /api, and the work started once after start-up.
#pragma once

#include "http/router.h"

#include <vector>

namespace cv {

// Every endpoint of the API, in the order of the API's index (route_table.cpp).
const std::vector<Route>& routeTable();

// Reads ahead, once and in the background after the API has started, what the first screens
// show, so that the start screen after the login does not wait for a month of orders.
void readAhead(Handler& h);

// Brings the kept sums that the requests only read up to date with the writes since the last
// call; run in the background every little while, by one of the servers sharing a database.
void keepKeptSumsUp(Handler& h);

} // namespace cv
