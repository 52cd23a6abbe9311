#include "base/clock.h"
#include "common/numbering.h"
#include "storage/manager.h"
#include "testing/api_fixture.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

class HttpNumbering : public ::testing::Test {
protected:
  void SetUp() override {
    clock::setFixedNow("2026-12-20 09:00:00");
    auto m = Manager::Open(dir.path() + "/n.db");
    ASSERT_TRUE(m) << m.error().msg;
    db = std::move(*m);
  }
  void TearDown() override { clock::setFixedNow(std::nullopt); }

  void insertOrder(const std::string& no, int deleted = 0) {
    ASSERT_TRUE(
        db->DB().exec("INSERT INTO live_order(order_no, deleted) VALUES(?, ?)", no, deleted));
  }
  std::string next(const std::string& prefix) {
    auto c = db->DB();
    return nextNo(c, prefix, "live_order", "order_no");
  }

  testing::TempDir dir;
  std::unique_ptr<Manager> db;
};

TEST_F(HttpNumbering, DailySequence) {
  EXPECT_EQ(next("CV"), "CV202612200001");
  insertOrder("CV202612190077");    // yesterday's numbers do not count
  insertOrder("CV202612200041", 1); // soft-deleted ones do
  EXPECT_EQ(next("CV"), "CV202612200042");
}

// Pins a hand-typed code that is not a dated number taking over the next number of the day.
TEST_F(HttpNumbering, HandTypedCodesDoNotDerailTheSequence) {
  insertOrder("CV202612200005");
  insertOrder("CV20261220X");     // not digits after the date
  insertOrder("CV202612209");     // shorter, but larger as text
  insertOrder("cv202612209999");  // other case
  insertOrder("CV20261220-0100"); // a sign is not a digit
  EXPECT_EQ(next("CV"), "CV202612200010");
}

TEST_F(HttpNumbering, PrefixIsMatchedLiterally) {
  insertOrder("AB202612200007");
  EXPECT_EQ(next("A_"), "A_202612200001");
  EXPECT_EQ(next("%"), "%202612200001");
}

TEST_F(HttpNumbering, GrowsPastFourDigits) {
  insertOrder("CV202612209999");
  EXPECT_EQ(next("CV"), "CV2026122010000");
  insertOrder("CV2026122010000");
  EXPECT_EQ(next("CV"), "CV2026122010001");
}

// The largest number wins whatever its length and leading zeros: a longer text can be the
// smaller number, and a shorter one the larger.
TEST_F(HttpNumbering, ComparesNumbersOfEveryLength) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"CV20261220000099", "CV202612200050"}, "CV202612200100"}, // 000099 is 99
      {{"CV2026122000012", "CV202612209998"}, "CV202612209999"},  // 00012 is 12
      {{"CV202612201", "CV2026122010007", "CV2026122099"}, "CV2026122010008"},
      {{"CV202612201234567890123456789", "CV202612200007"}, "CV202612200008"}, // 19 digits
      {{"CV202612209999999999999999999", "CV20261220000000000000000001"}, "CV202612200002"},
  };
  for (const auto& [numbers, expected] : cases) {
    ASSERT_TRUE(db->DB().exec("DELETE FROM live_order"));
    for (const auto& no : numbers)
      insertOrder(no);
    EXPECT_EQ(next("CV"), expected) << numbers.front();
  }
}

} // namespace
} // namespace cv
