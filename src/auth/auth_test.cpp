#include "auth/cost_filter.h"
#include "auth/password.h"
#include "auth/sessions.h"

#include <gtest/gtest.h>

namespace cv::auth {
namespace {

TEST(AuthPassword, SaltedHashVerifies) {
  const std::string a = HashPassword("admin", "580917");
  const std::string b = HashPassword("admin", "580917");
  EXPECT_NE(a, b); // salted
  EXPECT_FALSE(IsLegacyHash(a));
  EXPECT_TRUE(VerifyPassword(a, "admin", "580917"));
  EXPECT_FALSE(VerifyPassword(a, "admin", "580918"));
  EXPECT_FALSE(VerifyPassword(a, "admin", "580917 "));
  // An empty stored value matches nothing, not even an empty password.
  EXPECT_FALSE(VerifyPassword("", "admin", ""));
}

TEST(AuthPassword, LegacyDigestsStillVerify) {
  // SHA-256 of "Tandolum|admin|580917".
  const std::string legacy = LegacyHash("admin", "580917");
  EXPECT_EQ(legacy.size(), 64u);
  EXPECT_TRUE(IsLegacyHash(legacy));
  EXPECT_NE(legacy, LegacyHash("Admin", "580917")); // the user name is part of the digest
  EXPECT_TRUE(VerifyPassword(legacy, "admin", "580917"));
  // The name takes part in the digest, so the right password under another spelling of the name
  // fails.
  EXPECT_FALSE(VerifyPassword(legacy, "Admin", "580917"));
  EXPECT_FALSE(VerifyPassword(legacy, "admin", "wrong1"));
  // The length of 64 fits, but 'G' is not a hex digit.
  EXPECT_FALSE(IsLegacyHash(std::string(64, 'G')));
}

TEST(AuthSessions, IdleLimitSlidesOnTheMonotonicClock) {
  Service s;
  const std::string token = *s.Issue("admin", "admin");
  EXPECT_EQ(token.size(), 64u);
  // One minute short of the 24 hour idle limit. The Validate below restarts the period.
  clock::advanceMonotonic(std::chrono::hours(23) + std::chrono::minutes(59));
  auto seen = s.Validate(token);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Username, "admin");
  EXPECT_EQ(seen->Role, "admin");
  // Now 47 hours 58 minutes after the login, which is valid only because the earlier Validate
  // renewed the session.
  clock::advanceMonotonic(std::chrono::hours(23) + std::chrono::minutes(59)); // slid again
  EXPECT_TRUE(s.Validate(token));
  clock::advanceMonotonic(std::chrono::hours(24) + std::chrono::seconds(1));
  EXPECT_FALSE(s.Validate(token));
  // Undoes the last step, to a time at which the session would still be within its limit.
  clock::advanceMonotonic(-std::chrono::hours(24) - std::chrono::seconds(1));
  EXPECT_FALSE(s.Validate(token)) << "an expired session is removed, not revived";
}

TEST(AuthSessions, IssuePrunesExpiredSessions) {
  Service s;
  const std::string old = *s.Issue("u1", "user");
  // One hour past the idle limit, so the next Issue finds the first session expired.
  clock::advanceMonotonic(std::chrono::hours(25));
  const std::string fresh = *s.Issue("u2", "user");
  clock::advanceMonotonic(-std::chrono::hours(25));
  // Back at the old session's own time it would be live again, had the later login not
  // swept it away.
  EXPECT_FALSE(s.Validate(old));
  EXPECT_TRUE(s.Validate(fresh));
}

TEST(AuthSessions, RevokeAndRevokeUser) {
  Service s;
  const std::string a1 = *s.Issue("alice", "user");
  const std::string a2 = *s.Issue("alice", "user");
  // Differs from "alice" only in case, to show that RevokeUser leaves it alone.
  const std::string other = *s.Issue("Alice", "admin");
  EXPECT_NE(a1, a2);
  s.Revoke(a1);
  EXPECT_FALSE(s.Validate(a1));
  EXPECT_TRUE(s.Validate(a2));
  // Ends what is left of the user's sessions without being given a token.
  s.RevokeUser("alice");
  EXPECT_FALSE(s.Validate(a2));
  EXPECT_TRUE(s.Validate(other)) << "user names compare case-sensitively";
  EXPECT_FALSE(s.Validate(""));
}

TEST(AuthThrottle, FiveFailuresMakeOneNameWait) {
  LoginThrottle t;
  // Four failures are one short of the limit, so no wait has begun.
  for (int i = 0; i < 4; ++i)
    t.failed("admin");
  EXPECT_EQ(t.secondsToWait("admin"), 0);
  t.failed("admin");
  EXPECT_EQ(t.secondsToWait("admin"), 30);
  EXPECT_EQ(t.secondsToWait("other"), 0) << "only the guessed name waits";
  clock::advanceMonotonic(std::chrono::seconds(12));
  // 30 - 12 = 18 seconds are left.
  EXPECT_EQ(t.secondsToWait("admin"), 18);
  clock::advanceMonotonic(std::chrono::seconds(18));
  EXPECT_EQ(t.secondsToWait("admin"), 0);
  t.failed("admin"); // the sixth failure waits again at once
  EXPECT_EQ(t.secondsToWait("admin"), 30);
  clock::advanceMonotonic(std::chrono::seconds(30));
  t.succeeded("admin");
  t.failed("admin");
  // Without the reset this would be the seventh failure and start another 30 seconds.
  EXPECT_EQ(t.secondsToWait("admin"), 0) << "a right password starts the count anew";
}

// A raw row list is rewritten as text; it must come out as the same rows filtered as objects.
TEST(AuthCostFilter, RawRowListsLoseTheSameMembersAsObjects) {
  const std::string text =
      R"([{"id":1,"name":"杯\"子, 大","cost_price":123457,"price":1.50,)"
      R"("lines":[{"cost":5,"qty":2},{"qty":3,"gross_profit":{"a":[1,{"b":2}]}}],)"
      R"("sample_loss":null,"profits":[1,2],"note":"cost_price","total_cost":7},)"
      R"({"gross":1},[],{},-2,true,"x"])";
  Json raw = Json{{"list", rawJson(text)}, {"profit", 3}, {"keep", {{"margin", 1}, {"k", 2}}}};
  Json objects =
      Json{{"list", Json::parse(text)}, {"profit", 3}, {"keep", {{"margin", 1}, {"k", 2}}}};
  stripCosts(raw);
  stripCosts(objects);
  ASSERT_NE(rawJsonText(raw["list"]), nullptr);
  const auto* bytes = rawJsonText(raw["list"]);
  const Json rows = Json::parse(std::string(bytes->begin(), bytes->end()));
  EXPECT_EQ(rows, objects["list"]);
  EXPECT_EQ(
      rows,
      Json::parse(R"([{"id":1,"name":"杯\"子, 大","price":1.50,)"
                  R"("lines":[{"qty":2},{"qty":3}],"note":"cost_price"},{},[],{},-2,true,"x"])"));
  EXPECT_EQ(objects.dump(), R"({"list":)" + rows.dump() + R"(,"keep":{"k":2}})");
  // A list without a cost word is kept as it was written.
  Json plain = rawJson(R"([{"id":1,"price":2.50}])");
  stripCosts(plain);
  EXPECT_EQ(std::string(rawJsonText(plain)->begin(), rawJsonText(plain)->end()),
            R"([{"id":1,"price":2.50}])");
}

// Rows of one statement are cut by their shape; each must come out as the same rows filtered
// as objects, and a text that is not of that shape is still filtered whole.
TEST(AuthCostFilter, StatementRowsLoseTheSameMembersAsObjects) {
  const std::vector<std::string> texts = {
      // Cost members first, inside and last; strings holding quotes, backslashes, brackets.
      R"([{"cost_price":1,"id":1,"name":"a\"b\\","gross_profit":2.5,"price":null},)"
      R"({"cost_price":-3,"id":2,"name":"}{,\"\\\"","gross_profit":1e+20,"price":true}])",
      R"([{"cost":1,"profit":"x"},{"cost":2,"profit":"y"}])",
      R"([])",
      R"([{}])",
      // No cost member: a value naming one stays.
      R"([{"id":1,"note":"cost_price"}])",
      // Not of one shape: a later row names other members, or a value is a list.
      R"([{"id":1,"cost":2},{"cost":3,"id":4},{"id":5}])",
      R"([{"id":1,"cost":[1,2]},{"id":2,"cost":3}])",
      R"([{"id":1,"cost":2} ,{"id":3,"cost":4}])",
  };
  for (const std::string& text : texts) {
    RawJsonBytes bytes;
    appendBytes(bytes, text);
    Json rows = rawRowsJson(std::move(bytes));
    Json objects = Json::parse(text);
    stripCosts(rows);
    stripCosts(objects);
    const auto* out = rawJsonText(rows);
    ASSERT_NE(out, nullptr) << text;
    EXPECT_EQ(Json::parse(std::string(out->begin(), out->end())), objects) << text;
  }
}

} // namespace
} // namespace cv::auth
