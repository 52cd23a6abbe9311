// A database of its own on the PostgreSQL server named by CORVANTA_TEST_POSTGRES (a superuser
// address), created empty for a test and dropped after it.
#pragma once

#include <optional>
#include <string>

namespace cv::testing {

class PostgresDatabase {
public:
  // The server's superuser address, or nullopt when the tests run on SQLite only.
  static std::optional<std::string> server();

  // Creates the database on `server`; a failure fails the test (address() is then empty).
  explicit PostgresDatabase(const std::string& server);
  ~PostgresDatabase();
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  // postgresql://…/<name>, with the server address's user, host, port and options.
  const std::string& address() const { return address_; }

private:
  std::string server_, name_, address_;
};

} // namespace cv::testing
