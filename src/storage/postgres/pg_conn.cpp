// The PostgreSQL half of Conn and RowView: every statement through PgSession, every value read
// as the SQLite half reads it (integers, reals, texts, null; booleans as 0 and 1; numeric
// sums as integers when they are whole).
#include "storage/conn.h"
#include "storage/postgres/pg_session.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace cv {
namespace {

constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// Numeric stands apart from real because its reading is chosen for each value, by wholeNumber, and
// not for the whole column.
enum class Kind { integer, real, numeric, boolean, text };

// A type not listed here, a date for instance, falls to text and keeps the server's own spelling.
Kind kindOf(const PGresult* res, int col) {
  switch (PQftype(res, col)) {
  case kInt8:
  case kInt2:
  case kInt4:
  case kOid:
    return Kind::integer;
  case kFloat4:
  case kFloat8:
    return Kind::real;
  case kNumeric:
    return Kind::numeric;
  case kBool:
    return Kind::boolean;
  default:
    return Kind::text;
  }
}

// A column's type belongs to the result and not to the row, so it is worked out once here and
// reused for every cell.
std::vector<Kind> kindsOf(const PGresult* res) {
  std::vector<Kind> kinds;
  for (int c = 0; c < PQnfields(res); ++c)
    kinds.push_back(kindOf(res, c));
  return kinds;
}

// "12" is whole; "12.5", "1e+20" and "NaN" are not. The test is on the spelling, so "12.00" also
// counts as not whole and is read as a double.
bool wholeNumber(const char* text) {
  return std::strpbrk(text, ".eEN") == nullptr; // N: NaN
}

// The null test must come first: libpq returns an empty string for a null, which would otherwise
// read as 0 or as an empty text.
Json cellValue(const PGresult* res, int row, int col, Kind kind) {
  if (PQgetisnull(res, row, col)) return nullptr;
  const char* text = PQgetvalue(res, row, col);
  switch (kind) {
  case Kind::integer:
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
  case Kind::real:
    return std::strtod(text, nullptr);
  case Kind::numeric:
    if (wholeNumber(text)) return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    return std::strtod(text, nullptr);
  case Kind::boolean:
    return int64_t{text[0] == 't' ? 1 : 0};
  case Kind::text:
    break;
  }
  return std::string(text, static_cast<size_t>(PQgetlength(res, row, col)));
}

} // namespace

Result<ExecResult> Conn::pgExec(std::string_view sql, const Params& params) {
  bool returnsKey = false;
  const PgResult res = CV_TRY(pg_->run(sql, params, &returnsKey));
  ExecResult out;
  out.rowsAffected = std::strtoll(PQcmdTuples(res.get()), nullptr, 10);
  // An INSERT of three rows that returns the keys 5, 6 and 7 reports 7, the last one, as SQLite
  // does. One that inserted nothing returns no row, and lastInsertId keeps its initial value.
  if (returnsKey && PQntuples(res.get()) > 0)
    out.lastInsertId =
        std::strtoll(PQgetvalue(res.get(), PQntuples(res.get()) - 1, 0), nullptr, 10);
  return out;
}

// Columns are keyed by name, so of two columns with the same name only the later value stays in
// the row; a join needs aliases.
Result<Json> Conn::pgQueryMaps(std::string_view sql, const Params& params) {
  const PgResult res = CV_TRY(pg_->run(sql, params));
  const std::vector<Kind> kinds = kindsOf(res.get());
  Json rows = Json::array();
  for (int r = 0; r < PQntuples(res.get()); ++r) {
    Json row = Json::object();
    for (int c = 0; c < static_cast<int>(kinds.size()); ++c)
      row[PQfname(res.get(), c)] = cellValue(res.get(), r, c, kinds[static_cast<size_t>(c)]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Rows built alike from one result, so of one shape.
Result<Json> Conn::pgQueryRawJson(std::string_view sql, const Params& params) {
  std::string out;
  appendJson(out, CV_TRY(pgQueryMaps(sql, params)));
  RawJsonBytes bytes;
  appendBytes(bytes, out);
  return rawRowsJson(std::move(bytes));
}

// One array is cleared and refilled for each row, so onRow must copy what it wants to keep. Its
// first error ends the loop and is returned.
Result<void> Conn::pgEachRow(std::string_view sql, const Params& params,
                             const std::function<Result<void>(const Json& row)>& onRow) {
  const PgResult res = CV_TRY(pg_->run(sql, params));
  const std::vector<Kind> kinds = kindsOf(res.get());
  Json row = Json::array();
  for (int r = 0; r < PQntuples(res.get()); ++r) {
    row.clear();
    for (int c = 0; c < static_cast<int>(kinds.size()); ++c)
      row.push_back(cellValue(res.get(), r, c, kinds[static_cast<size_t>(c)]));
    CV_TRY(onRow(row));
  }
  return {};
}

// The views read straight from the result, which is freed on return: neither a RowView nor a text
// taken from it may outlive the call.
Result<void> Conn::pgEachRowView(std::string_view sql, const Params& params,
                                 const std::function<void(const RowView& row)>& onRow) {
  const PgResult res = CV_TRY(pg_->run(sql, params));
  for (int r = 0; r < PQntuples(res.get()); ++r)
    onRow(RowView(res.get(), r));
  return {};
}

int RowView::pgColumns() const {
  return PQnfields(res_);
}

bool RowView::pgIsNull(int col) const {
  return PQgetisnull(res_, row_, col);
}

// A null arrives as an empty string and gives 0. Fractions are cut toward zero, so "12.75" gives
// 12.
int64_t RowView::pgInteger(int col) const {
  const char* text = PQgetvalue(res_, row_, col);
  if (PQftype(res_, col) == kBool) return text[0] == 't' ? 1 : 0;
  if (kindOf(res_, col) == Kind::real || !wholeNumber(text))
    return static_cast<int64_t>(std::strtod(text, nullptr));
  // Whole numbers avoid strtod because a double is exact only up to 2^53: 9007199254740993 would
  // come back as 9007199254740992.
  return std::strtoll(text, nullptr, 10);
}

// Booleans are handled first, since strtod would turn the "t" of a true into 0.
double RowView::pgReal(int col) const {
  const char* text = PQgetvalue(res_, row_, col);
  if (PQftype(res_, col) == kBool) return text[0] == 't' ? 1 : 0;
  return std::strtod(text, nullptr);
}

// A null gives an empty view, the same as an empty text; pgIsNull tells them apart.
std::string_view RowView::pgText(int col) const {
  const char* text = PQgetvalue(res_, row_, col);
  if (PQftype(res_, col) == kBool) return text[0] == 't' ? "1" : "0";
  return std::string_view(text, static_cast<size_t>(PQgetlength(res_, row_, col)));
}

} // namespace cv
