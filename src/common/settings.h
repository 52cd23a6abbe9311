// Settings kept as rows of sys_config. Read before a transaction, written on their own.
#pragma once

#include "base/result.h"
#include "storage/manager.h"

#include <string>
#include <string_view>

namespace cv {

// The value of `key`, or `def` when the row is missing, empty or cannot be read.
std::string getConfig(Manager& db, std::string_view key, std::string_view def);
// Inserts or replaces the value of `key`.
Result<void> setConfig(Manager& db, std::string_view key, std::string_view value);

} // namespace cv
