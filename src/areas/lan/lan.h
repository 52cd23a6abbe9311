// Access from the shop's other PCs (stations): the setting, the certificate, and the listeners
// that serve the network over TLS beside the loopback server.
#pragma once

#include "http/envelope.h"
#include "http/handler.h"
#include "http/request.h"

#include <string>
#include <vector>

namespace cv::lan {

Reply getLan(Handler& h, Request& r);
Reply putLan(Handler& h, Request& r);

// Starts the listeners at start-up when the setting says so and returns the addresses stations
// open ("https://ADDRESS:PORT"; none while the setting is off). The failure says why they do not
// listen (the setting stays, for the next start).
Result<std::vector<std::string>> resumeLanAccess(Handler& h);
// Ends the listening for a restore, which replaces the accounts it was allowed for. After a
// successful restore the setting is turned off in the new database; after a failed one the
// listening resumes as it was.
void suspendForRestore(Handler& h);
void finishRestore(Handler& h, bool restored);

} // namespace cv::lan
