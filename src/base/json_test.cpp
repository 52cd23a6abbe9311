/*
 * Checks the lenient conversions of JSON values and texts, where unreadable input yields zero, an
 * empty text or the caller's default instead of an error.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(BaseJson, ConversionsOfRowValues) {
  struct Case {
    Json value;
    int64_t asInt;
    double asFloat;
    std::string asText;
  };
  // A text must be an integer as a whole, so "12.5" gives 0, while the number 7.9 is cut towards
  // zero to 7. Booleans have a text but no numeric value.
  const Case cases[] = {
      {nullptr, 0, 0, ""},
      {"7", 7, 7, "7"},
      {"12.5", 0, 12.5, "12.5"},
      {"abc", 0, 0, "abc"},
      {"", 0, 0, ""},
      {7.9, 7, 7.9, "7.9"},
      {-7.9, -7, -7.9, "-7.9"},
      {int64_t{42}, 42, 42, "42"},
      {1000000.0, 1000000, 1e6, "1e+06"},
      {123456.5, 123456, 123456.5, "123456.5"},
      {0.00001, 0, 0.00001, "1e-05"},
      {0.0001, 0, 0.0001, "0.0001"},
      {true, 0, 0, "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toInt(c.value), c.asInt) << c.value.dump();
    EXPECT_DOUBLE_EQ(toFloat(c.value), c.asFloat) << c.value.dump();
    EXPECT_EQ(toStr(c.value), c.asText) << c.value.dump();
  }
}

TEST(BaseJson, ParseHelpers) {
  EXPECT_DOUBLE_EQ(parseFloat("  2.5 "), 2.5);
  EXPECT_DOUBLE_EQ(parseFloat("x"), 0);
  EXPECT_EQ(parseIntDefault("15", 3), 15);
  EXPECT_EQ(parseIntDefault("1.5", 3), 3);
  EXPECT_EQ(parseIntDefault("", 3), 3);
  EXPECT_EQ(parseIntDefault("-4", 3), -4);
  // Twenty digits exceed the 64-bit range, so the default comes back rather than a clamped number.
  EXPECT_EQ(parseIntDefault("99999999999999999999", 3), 3);
}

} // namespace
} // namespace cv
