// Settings kept as rows of sys_config. Read before a transaction, written on their own.
#pragma once

#include "base/result.h"
#include "storage/manager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// The value of `key`, or `def` when the row is missing, empty or cannot be read.
std::string getConfig(Manager& db, std::string_view key, std::string_view def);
// Inserts or replaces the value of `key`.
Result<void> setConfig(Manager& db, std::string_view key, std::string_view value);
// The decimal whole number `text` (digits only, no sign or blanks) when it lies in [lo, hi].
std::optional<int64_t> wholeNumberIn(std::string_view text, int64_t lo, int64_t hi);

} // namespace cv
