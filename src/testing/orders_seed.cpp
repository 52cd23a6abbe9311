#include "testing/orders_seed.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace cv::testing {
namespace {

// Runs `sql` on a connection of its own and returns the last inserted row id.
int64_t run(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t id = 0;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << dbPath;
  } else {
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
      ADD_FAILURE() << (err ? err : "?") << " in " << sql;
    sqlite3_free(err);
    id = sqlite3_last_insert_rowid(db);
  }
  sqlite3_close(db);
  return id;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

} // namespace

void writeSql(const std::string& dbPath, const std::string& sql) {
  run(dbPath, sql);
}

int64_t seedSku(const std::string& dbPath, const SkuSeed& seed) {
  const int64_t productId =
      run(dbPath, "INSERT INTO base_product(name, code, created_at, updated_at) VALUES(" +
                      quoted(seed.product) +
                      ", 'P' || (SELECT COUNT(1) + 1 FROM base_product), "
                      "'2026-01-01 00:00:00', '2026-01-01 00:00:00')");
  const int64_t skuId = run(
      dbPath, "INSERT INTO base_sku(product_id, sku_code, spec, cost_price, price, stock, "
              "created_at, updated_at) VALUES(" +
                  std::to_string(productId) + ", " + quoted(seed.code) + ", " + quoted(seed.spec) +
                  ", " + std::to_string(seed.costPrice) + ", " + std::to_string(seed.price) + ", " +
                  std::to_string(seed.stock) + ", '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
  if (seed.code.empty())
    run(dbPath, "UPDATE base_sku SET sku_code = 'SKU-" + std::to_string(skuId) +
                    "' WHERE id = " + std::to_string(skuId));
  return skuId;
}

} // namespace cv::testing
