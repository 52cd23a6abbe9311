// The operation log (sys_log).
#pragma once

#include "storage/manager.h"

#include <string_view>

namespace cv {

// Appends one log row under the user name "管理员" with the current time. Runs on its own
// statement, so call it after the change's transaction has ended; a failure is ignored.
void logAction(Manager& db, std::string_view module, std::string_view action,
               std::string_view objectId, std::string_view content);

} // namespace cv
