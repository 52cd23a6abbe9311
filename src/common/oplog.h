// The operation log (sys_log).
#pragma once

#include "storage/manager.h"

#include <string_view>

namespace cv {

// Appends one log row with the current time under `actor`: the request's cv_actor, or
// auth::kSystemActor for work the program does on its own. Runs on its own statement, so call
// it after the change's transaction has ended; a failure is ignored.
void logAction(Manager& db, std::string_view actor, std::string_view module,
               std::string_view action, std::string_view objectId, std::string_view content);

} // namespace cv
