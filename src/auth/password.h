// Password hashes kept in sys_user.password.
//
// New hashes are salted Argon2id strings (libsodium's crypto_pwhash_str). Older databases hold
// a 64-character SHA-256 hex digest of the build's prefix, the user name, "|" and the password;
// those still verify, and the login endpoint replaces them after a successful login.
#pragma once

#include <string>
#include <string_view>

namespace cv::auth {

// A new salted hash of `password` for the account `username`. Hashing and verifying hold one of
// a few slots, so only that many run at once.
std::string HashPassword(std::string_view username, std::string_view password);

// True when `password` of `username` matches the stored hash, in either form.
bool VerifyPassword(std::string_view stored, std::string_view username, std::string_view password);

// Costs what verifying a password costs and checks nothing, so that a login with an unknown
// user name answers as slowly as one with a known name.
void VerifyNothing(std::string_view password);

// True when `stored` is the older digest form that should be upgraded.
bool IsLegacyHash(std::string_view stored);

// The older digest form, kept for verifying existing accounts.
std::string LegacyHash(std::string_view username, std::string_view password);

} // namespace cv::auth
