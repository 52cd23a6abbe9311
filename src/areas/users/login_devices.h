// Marks of the stations an account has logged in from (device cookies). A login that brings its
// station's mark with the right password is never held up by the wait that wrong passwords from
// elsewhere put on the name, so no one can keep an account's owner out by guessing. A mark is
// kept only as its hash, and one that brings too many wrong passwords stops counting.
#pragma once

#include "base/result.h"
#include "storage/manager.h"

#include <string>

namespace cv::users {

// Wrong passwords a mark may bring before it is forgotten.
inline constexpr int kDeviceWrongTries = 5;

// True when `mark` is a live mark of the account `username`.
bool isKnownDevice(Manager& db, const std::string& username, const std::string& mark);
// A wrong password came with the known mark: counts it, and forgets the mark at the limit.
void deviceFailed(Manager& db, const std::string& mark);
// A new mark for `username` after a right password, replacing the mark the login brought (if
// any); the account keeps only its newest few marks. Returns the mark to give the page.
Result<std::string> issueDevice(Manager& db, const std::string& username,
                                const std::string& broughtMark);

} // namespace cv::users
