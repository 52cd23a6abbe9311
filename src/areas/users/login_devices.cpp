/*
 * Keeps device marks in login_device, where a row ties the hash of a mark to one account and a
 * count of wrong passwords. A login first asks isKnownDevice; a wrong password on a known mark
 * then goes to deviceFailed, and a right one to issueDevice, which swaps the old mark for a new
 * one in a single transaction. The mark itself leaves only as issueDevice's return value.
 */
#include "areas/users/login_devices.h"

#include "base/clock.h"

#include <sodium.h>

namespace cv::users {
namespace {

// Marks beyond this many per account, the least recently used first, are forgotten.
constexpr int64_t kMarksPerAccount = 20;

constexpr const char* kCountMark = R"(
SELECT COUNT(1)
FROM login_device
WHERE mark_hash = ?
  AND username = ?)";

constexpr const char* kCountWrongTry = R"(
UPDATE login_device
SET wrong_tries = wrong_tries + 1
WHERE mark_hash = ?)";

constexpr const char* kDeleteWornMark = R"(
DELETE FROM login_device
WHERE mark_hash = ?
  AND wrong_tries >= ?)";

constexpr const char* kDeleteMark = R"(
DELETE FROM login_device
WHERE mark_hash = ?)";

constexpr const char* kInsertMark = R"(
INSERT INTO login_device(mark_hash, username, wrong_tries, created_at)
VALUES(?, ?, 0, ?))";

// Each login inserts a fresh row, so the highest rowids are the most recently used marks. With 21
// rows and a limit of 20, the lowest rowid goes.
constexpr const char* kDeleteOldMarks = R"(
DELETE FROM login_device
WHERE username = ?1
  AND rowid NOT IN (SELECT rowid
                    FROM login_device
                    WHERE username = ?1
                    ORDER BY rowid DESC
                    LIMIT ?2))";

// The kept form of a mark: its BLAKE2b hash in hex. A mark is 32 random bytes, so a plain hash
// cannot be turned back by guessing.
std::string hashOf(const std::string& mark) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(mark.data()),
                     mark.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

} // namespace

bool isKnownDevice(Manager& db, const std::string& username, const std::string& mark) {
  if (mark.empty()) return false;
  auto found = db.DB().queryInt(kCountMark, hashOf(mark), username);
  // A failed query counts as an unknown device, so the login falls back to the wait on the name.
  return found && *found > 0;
}

void deviceFailed(Manager& db, const std::string& mark) {
  const std::string hash = hashOf(mark);
  CV_IGNORE(db.DB().exec(kCountWrongTry, hash));
  // Must follow the count: the fifth wrong password raises it to 5, and this deletes the row in
  // the same call.
  CV_IGNORE(db.DB().exec(kDeleteWornMark, hash, int64_t{kDeviceWrongTries}));
}

Result<std::string> issueDevice(Manager& db, const std::string& username,
                                const std::string& broughtMark) {
  if (sodium_init() < 0) return failure("生成登录凭证失败，请重试");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char mark[sizeof bytes * 2 + 1];
  sodium_bin2hex(mark, sizeof mark, bytes, sizeof bytes);
  auto tx = CV_TRY(db.begin());
  if (!broughtMark.empty()) CV_TRY(tx.exec(kDeleteMark, hashOf(broughtMark)));
  CV_TRY(tx.exec(kInsertMark, hashOf(mark), username, clock::now()));
  CV_TRY(tx.exec(kDeleteOldMarks, username, kMarksPerAccount));
  CV_TRY(tx.commit());
  return std::string(mark);
}

} // namespace cv::users
