// Seed rows for the session, order and shipping tests, written straight into the database
// file of the running test program (the catalogue's own endpoints are not what these tests
// are about). The program's connection sees them at its next statement.
#pragma once

#include "testing/sqlite_seed.h"

#include <cstdint>
#include <string>

namespace cv::testing {

struct SkuSeed {
  std::string product = "T恤";
  std::string spec = "红色";
  std::string code; // empty: "SKU-" + the new id
  int64_t stock = 10;
  int64_t price = 5000;     // cents
  int64_t costPrice = 2000; // cents
};

// Inserts a live product with one live SKU and returns the SKU's id.
int64_t seedSku(const std::string& dbPath, const SkuSeed& seed = {});

} // namespace cv::testing
