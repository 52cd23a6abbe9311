// `corvanta --move-to postgresql://…`: the shop's file copied into an empty PostgreSQL
// database, each table's rows and money and stock sums printed beside the file's.
#pragma once

#include <iosfwd>
#include <string>

namespace cv {

// Moves the SQLite file `file` (the data folder's when empty) into the database at `address`
// and prints a line per table to `out`, failures to `err`. Returns the process exit status:
// 0 only when every table's figures are equal.
int runMoveTo(const std::string& file, const std::string& address, std::ostream& out,
              std::ostream& err);

} // namespace cv
