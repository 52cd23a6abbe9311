/*
 * Runs SQL written in SQLite's dialect on a PostgreSQL server over one libpq connection. A
 * statement enters through run, which puts a savepoint around it when a transaction is open.
 * runStatement then looks its text up in statements_; on first use toPostgres translates it and
 * prepare names it on the server, and execPrepared sends the values. script, query and the COPY
 * calls bypass translation and both statement maps. Failed results go through pgError for their
 * wording. A COPY runs as copyBegin, copyPut, copyEnd, with no other command on the connection in
 * between.
 */
#include "storage/postgres/pg_session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>

namespace cv {
namespace {

// Words after which a `+` is a sign, not an addition.
const std::unordered_set<std::string> kOperatorWords{
    "SELECT", "WHERE",   "AND", "OR",     "NOT",    "ON", "WHEN", "THEN", "ELSE",   "BY",
    "IN",     "BETWEEN", "SET", "VALUES", "RETURN", "IS", "LIKE", "CASE", "HAVING", "DISTINCT"};

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The SQLSTATE of a failed result, or "" when there is none.
std::string sqlState(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

// Drops libpq's closing line break and the 8 characters of `ERROR:  `, so the text can stand
// inside a sentence. Null gives an empty string.
std::string trimmedMessage(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  if (text.starts_with("ERROR:  ")) text.erase(0, 8);
  return text;
}

std::string valueText(const Value& v) {
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[32];
    // 17 significant digits let any double read back as the same value: 0.1 goes out as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return std::get<std::string>(v);
}

// The parameter type told to the server in a typed prepare. For a null it is 0, which leaves the
// type for the server to infer.
Oid valueType(const Value& v) {
  if (std::holds_alternative<int64_t>(v)) return 20;     // int8
  if (std::holds_alternative<double>(v)) return 701;     // float8
  if (std::holds_alternative<std::string>(v)) return 25; // text
  return 0;
}

// Session settings: the compatibility functions (schema public) come before the built-in ones
// they stand in for, and a transaction waits for another process's writer as long as SQLite
// waits for a locked file.
constexpr const char* kSessionSetup = "SET search_path TO public, pg_catalog;"
                                      "SET lock_timeout = '5s';"
                                      "SET client_min_messages = warning;";

} // namespace

void PgResultFree::operator()(pg_result* r) const {
  PQclear(r);
}

bool isPostgresAddress(std::string_view address) {
  return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

std::string addressWithoutPassword(std::string_view address) {
  // The options after "?" but a password among them.
  const size_t query = address.find('?');
  std::string options;
  if (query != std::string_view::npos) {
    std::string_view rest = address.substr(query + 1);
    while (!rest.empty()) {
      const size_t amp = rest.find('&');
      const std::string_view option = rest.substr(0, amp);
      if (!option.starts_with("password="))
        options += (options.empty() ? "?" : "&") + std::string(option);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
  }
  std::string base(address.substr(0, query));
  // The password between "user:" and "@".
  if (const size_t scheme = base.find("://"); scheme != std::string::npos) {
    const size_t at = base.rfind('@');
    const size_t colon = base.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at &&
        base.find('/', scheme + 3) > at)
      base.erase(colon, at - colon);
  }
  return base + options;
}

// Reads the text once, left to right. lastWord and afterOperand carry the context for rewriting:
// the word just before, and whether a value has just ended. White space and comments change
// neither.
PgStatement toPostgres(std::string_view sql, const std::unordered_set<std::string>& keyedTables) {
  PgStatement out;
  out.sql.reserve(sql.size() + 16);
  // A bare `?` takes one more than the highest number so far, as in SQLite: `?2, ?` gives `$2,
  // $3`, and `?, ?1` gives `$1, $1`.
  int highest = 0;
  std::string lastWord;
  bool afterOperand = false;        // the text so far ends with a value (a `+` then adds)
  std::vector<std::string> leading; // the first three words, for INSERT INTO table
  size_t i = 0;
  auto copyUntil = [&](size_t end) {
    out.sql.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          // A doubled quote is a quote inside the text, not its end. Both are stepped over, so
          // `'it''s ?'` is copied whole and its `?` stays.
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      copyUntil(std::min(end + 1, sql.size()));
      lastWord.clear();
      afterOperand = true;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      copyUntil(end == std::string_view::npos ? sql.size() : end);
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      copyUntil(end == std::string_view::npos ? sql.size() : end + 2);
    } else if (c == '?') {
      size_t end = i + 1;
      while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])))
        ++end;
      const int index =
          end > i + 1 ? std::stoi(std::string(sql.substr(i + 1, end - i - 1))) : highest + 1;
      highest = std::max(highest, index);
      const std::string placeholder = '$' + std::to_string(index);
      // SQLite reads a negative LIMIT as none.
      if (lastWord == "LIMIT")
        out.sql +=
            "(CASE WHEN " + placeholder + " < 0::bigint THEN NULL ELSE " + placeholder + " END)";
      else
        out.sql += placeholder;
      i = end;
      lastWord.clear();
      afterOperand = true;
    } else if (c == '+' && !afterOperand) {
      // A unary plus (SQLite's way to keep a column from an index) changes no value there and
      // is undefined on texts here.
      ++i;
    } else if (isWordChar(c)) {
      size_t end = i;
      while (end < sql.size() && isWordChar(sql[end]))
        ++end;
      const std::string word = upper(sql.substr(i, end - i));
      // PostgreSQL's INTEGER has 32 bits and its REAL 4 bytes, too small for the 64-bit values
      // SQLite holds under these names.
      if (lastWord == "AS" && word == "INTEGER")
        out.sql += "BIGINT";
      else if (lastWord == "AS" && word == "REAL")
        out.sql += "DOUBLE PRECISION";
      else
        out.sql.append(sql.substr(i, end - i));
      if (leading.size() < 3) leading.push_back(word);
      lastWord = word;
      // After `AND` a `+` is a sign; after `x` or `2` it adds. In `3 + +2` the first plus is
      // copied and clears afterOperand, so the second is dropped.
      afterOperand = !kOperatorWords.contains(word);
      i = end;
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) {
        lastWord.clear();
        afterOperand = c == ')';
      }
      out.sql += c;
      ++i;
    }
  }
  // The file's settings mean nothing on a server: a PRAGMA reads as 0.
  if (!leading.empty() && leading[0] == "PRAGMA") return PgStatement{"SELECT 0", false};
  if (leading.size() == 3 && leading[0] == "INSERT" && leading[1] == "INTO") {
    // leading holds upper-case words but the lookup is in lower case, so the names in keyedTables
    // must be lower case.
    std::string table = leading[2];
    for (char& ch : table)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (keyedTables.contains(table) && out.sql.find("RETURNING") == std::string::npos) {
      // RETURNING has to follow the last clause, so a closing semicolon and white space go first:
      // `VALUES(?);` becomes `VALUES($1) RETURNING id`.
      while (!out.sql.empty() &&
             (out.sql.back() == ';' || std::isspace(static_cast<unsigned char>(out.sql.back()))))
        out.sql.pop_back();
      out.sql += " RETURNING id";
      out.returnsKey = true;
    }
  }
  return out;
}

// Chooses the user's text mainly by SQLSTATE. res may be null, when libpq has no result to give;
// the message then comes from the connection. A lost connection is tested first, whatever state
// the statement reports.
Error pgError(const PGresult* res, PGconn* conn) {
  const std::string state = sqlState(res);
  std::string message =
      trimmedMessage(res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
  if (message.empty()) message = trimmedMessage(PQerrorMessage(conn));
  const std::string cause = "（" + message + "）";
  if (PQstatus(conn) == CONNECTION_BAD || state.starts_with("08"))
    return Error{1, "无法连接数据库服务器：" + message};
  if (state == "53100") return Error{1, "磁盘空间不足，数据未能写入" + cause};
  if (state == "22003") return Error{1, "数值超出可计算范围" + cause};
  if (state == "42P01" || state == "42703") return Error{1, "数据库结构与当前版本不一致" + cause};
  if (state == "40001" || state == "40P01" || state == "55P03")
    return Error{1, "数据库繁忙，请重试"};
  // Constraint failures in SQLite's words, which callers and users know.
  const char* table = res ? PQresultErrorField(res, PG_DIAG_TABLE_NAME) : nullptr;
  if (state == "23505" && table) {
    const std::string detail = trimmedMessage(PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL));
    // The detail reads like `Key (a, b)=(1, 2) already exists.`; the names between `(` and `)=`
    // are taken one by one, giving `t.a, t.b` for table t. A detail of another shape falls through
    // to the server's message.
    const size_t open = detail.find('('), close = detail.find(")=");
    if (open != std::string::npos && close != std::string::npos && open < close) {
      std::string columns;
      size_t at = open + 1;
      while (at < close) {
        size_t comma = detail.find(", ", at);
        if (comma == std::string::npos || comma > close) comma = close;
        if (!columns.empty()) columns += ", ";
        columns += std::string(table) + "." + detail.substr(at, comma - at);
        at = comma + 2;
      }
      return Error{1, "UNIQUE constraint failed: " + columns};
    }
  }
  const char* column = res ? PQresultErrorField(res, PG_DIAG_COLUMN_NAME) : nullptr;
  if (state == "23502" && table && column)
    return Error{1, "NOT NULL constraint failed: " + std::string(table) + "." + column};
  return Error{1, message};
}

Result<std::unique_ptr<PgSession>> PgSession::connect(const std::string& address) {
  PGconn* conn = PQconnectdb(address.c_str());
  if (!conn) return failure("无法连接数据库服务器：内存不足");
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message, host, port and database name belong to conn, so they are copied before PQfinish
    // frees it.
    std::string message = trimmedMessage(PQerrorMessage(conn));
    const std::string where =
        std::string(PQhost(conn) ? PQhost(conn) : "") + ":" + (PQport(conn) ? PQport(conn) : "");
    const std::string database = PQdb(conn) ? PQdb(conn) : "";
    PQfinish(conn);
    if (message.find("password authentication failed") != std::string::npos ||
        message.find("no password supplied") != std::string::npos ||
        (message.find("role \"") != std::string::npos &&
         message.find("does not exist") != std::string::npos))
      return failure("数据库用户名或密码错误");
    if (message.find("database \"") != std::string::npos &&
        message.find("does not exist") != std::string::npos)
      return failure("数据库不存在：" + database);
    // libpq's first line names the cause after the address it tried.
    message = message.substr(0, message.find('\n'));
    if (const size_t failed = message.find("failed: "); failed != std::string::npos)
      message = message.substr(failed + 8);
    return failure("无法连接数据库服务器：" + where + "（" + message + "）");
  }
  // From here the session owns conn: if the setup fails, its destructor closes the connection.
  std::unique_ptr<PgSession> session(new PgSession(conn));
  CV_TRY(session->script(kSessionSetup));
  return session;
}

PgSession::~PgSession() {
  PQfinish(conn_);
}

bool PgSession::inTransaction() const {
  return PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void PgSession::recover() {
  if (PQstatus(conn_) != CONNECTION_BAD) return;
  PQreset(conn_);
  statements_.clear();
  typedStatements_.clear();
  if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, kSessionSetup));
}

// Untyped, no types are passed and the server infers them from the text; typed, one goes out for
// each value, and the answer is a name or an error, not nullopt.
Result<std::optional<std::string>> PgSession::prepare(const std::string& sql, const Params& params,
                                                      bool typed) {
  std::vector<Oid> types;
  if (typed)
    for (const Value& v : params)
      types.push_back(valueType(v));
  // The counter rises even when the prepare fails, and forgetStatements does not reset it, so
  // names do not repeat.
  std::string name = "s" + std::to_string(++nextName_);
  PgResult res(PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                         types.empty() ? nullptr : types.data()));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    // 42P18: a placeholder's type is not told by its place; 42P08: its places tell two types;
    // 42725: it leaves a function's overloads ambiguous.
    const std::string state = sqlState(res.get());
    if (!typed && (state == "42P18" || state == "42P08" || state == "42725")) return std::nullopt;
    return tl::unexpected(pgError(res.get(), conn_));
  }
  return name;
}

Result<PgResult> PgSession::execPrepared(const std::string& name, const Params& params) {
  // texts gets its full size up front, so the c_str pointers in values stay valid until the call.
  // A null parameter keeps its null pointer, which libpq sends as NULL.
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (size_t i = 0; i < params.size(); ++i) {
    if (std::holds_alternative<std::nullptr_t>(params[i])) continue;
    texts[i] = valueText(params[i]);
    values[i] = texts[i].c_str();
  }
  PgResult res(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                              values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return tl::unexpected(pgError(res.get(), conn_));
  }
  return res;
}

// Inside a transaction a failed statement undoes only itself, as in SQLite: PostgreSQL would
// otherwise refuse every later statement of the transaction.
Result<PgResult> PgSession::run(std::string_view sql, const Params& params, bool* returnsKey) {
  // A savepoint needs an open block that has not failed: the server refuses it outside a block and
  // in a failed one.
  if (PQtransactionStatus(conn_) != PQTRANS_INTRANS) {
    if (!inTransaction()) recover();
    return runStatement(sql, params, returnsKey);
  }
  CV_TRY(script("SAVEPOINT cv_statement"));
  auto res = runStatement(sql, params, returnsKey);
  // ROLLBACK TO undoes the statement but keeps the savepoint, hence the RELEASE after it;
  // otherwise savepoints would pile up in the transaction. A rollback does not remove prepared
  // statements, so the names in statements_ stay good.
  CV_IGNORE(script(res ? "RELEASE SAVEPOINT cv_statement"
                       : "ROLLBACK TO SAVEPOINT cv_statement; RELEASE SAVEPOINT cv_statement"));
  return res;
}

// statements_ is keyed by the text before translation, so a repeated statement costs neither
// translation nor prepare. The entry stays even if the execution then fails.
Result<PgResult> PgSession::runStatement(std::string_view sql, const Params& params,
                                         bool* returnsKey) {
  std::string key(sql);
  auto it = statements_.find(key);
  if (it == statements_.end()) {
    PgStatement translated = toPostgres(sql, keyedTables_);
    Prepared p{.returnsKey = translated.returnsKey};
    if (auto name = CV_TRY(prepare(translated.sql, params, false))) {
      p.name = std::move(*name);
    } else {
      // A placeholder whose type nothing around it tells: prepared per set of value types.
      if (PQtransactionStatus(conn_) == PQTRANS_INERROR)
        CV_TRY(script("ROLLBACK TO SAVEPOINT cv_statement"));
      // The rollback above lifts the error that the failed prepare left on the transaction, or the
      // typed prepare below would be refused. run's savepoint outlives it, so run can still
      // release it.
      p.typedSql = std::move(translated.sql);
    }
    it = statements_.emplace(std::move(key), std::move(p)).first;
  }
  const Prepared& p = it->second;
  if (returnsKey) *returnsKey = p.returnsKey;
  if (p.typedSql.empty()) return execPrepared(p.name, params);
  // The zero byte parts the text from the types. An integer and a null add `20,0,` and two texts
  // add `25,25,`, so the same SQL gets a prepared statement for each combination.
  std::string typedKey = it->first;
  typedKey += '\0';
  for (const Value& v : params)
    typedKey += std::to_string(valueType(v)) + ',';
  auto typedIt = typedStatements_.find(typedKey);
  if (typedIt == typedStatements_.end()) {
    const auto name = CV_TRY(prepare(p.typedSql, params, true));
    typedIt = typedStatements_.emplace(std::move(typedKey), *name).first;
  }
  return execPrepared(typedIt->second, params);
}

// PQexec takes several statements in one string, stops at the first that fails and returns only
// the last result.
Result<void> PgSession::script(const std::string& sql) {
  if (!inTransaction()) recover();
  PgResult res(PQexec(conn_, sql.c_str()));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    return tl::unexpected(pgError(res.get(), conn_));
  return {};
}

Result<PgResult> PgSession::query(const std::string& sql) {
  if (!inTransaction()) recover();
  PgResult res(PQexec(conn_, sql.c_str()));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    return tl::unexpected(pgError(res.get(), conn_));
  return res;
}

Result<void> PgSession::copyBegin(const std::string& copySql) {
  PgResult started(PQexec(conn_, copySql.c_str()));
  if (PQresultStatus(started.get()) != PGRES_COPY_IN)
    return tl::unexpected(pgError(started.get(), conn_));
  return {};
}

// A 1 means only that the rows were queued; a row the server rejects shows up in copyEnd.
Result<void> PgSession::copyPut(std::string_view rows) {
  if (PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1)
    return failure(trimmedMessage(PQerrorMessage(conn_)));
  return {};
}

Result<void> PgSession::copyEnd(const Error* abandon) {
  if (PQputCopyEnd(conn_, abandon ? abandon->msg.c_str() : nullptr) != 1)
    return failure(trimmedMessage(PQerrorMessage(conn_)));
  Result<void> ended;
  // The results must be read until null, or the connection takes no further command. The first
  // failure is the one kept.
  while (PGresult* r = PQgetResult(conn_)) {
    PgResult res(r);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && ended) ended = tl::unexpected(pgError(r, conn_));
  }
  if (abandon) return tl::unexpected(*abandon);
  return ended;
}

Result<void> PgSession::commit() {
  // PostgreSQL answers COMMIT in a failed block with a rollback and no error, so without this test
  // the lost changes would look saved.
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
    CV_IGNORE(script("ROLLBACK"));
    return failure("事务中的语句失败，已撤销");
  }
  return script("COMMIT");
}

// The maps are emptied first: if DEALLOCATE fails, later statements are prepared again under new
// names.
Result<void> PgSession::forgetStatements() {
  statements_.clear();
  typedStatements_.clear();
  return script("DEALLOCATE ALL");
}

} // namespace cv
