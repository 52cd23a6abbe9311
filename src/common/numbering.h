// Dated document numbers: prefix + YYYYMMDD + a daily sequence of at least four digits.
#pragma once

#include "storage/conn.h"

#include <string>
#include <string_view>

namespace cv {

// The next free number for `table`.`column` today. Every row counts, soft-deleted ones too;
// only values that are exactly the prefix, the date and digits take part, compared as
// numbers, so a hand-typed code that shares the prefix cannot push the sequence into a
// collision; sequences of more than 18 digits are not numbers here. Past 9999 the sequence
// grows to five digits. Reads one index seek per length, however many numbers the day has
// (for orders through idx_order_no_length). Pass the transaction that inserts
// the row, so that nobody numbers in between. `table` and `column` are program constants.
// On PostgreSQL, where several program servers may number at once, the day's counter row in
// doc_counter gives the number (one update, locked until the transaction ends), started from
// the scan above and checked against the table.
std::string nextNo(Conn& q, std::string_view prefix, std::string_view table,
                   std::string_view column);

} // namespace cv
