#include "auth/password.h"

#include "auth/build_settings.h"

#include <semaphore>
#include <sodium.h>
#include <stdexcept>

namespace cv::auth {
namespace {

void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// Each hash takes crypto_pwhash_MEMLIMIT_INTERACTIVE (64 MiB) for its run; a few at a time keep
// a burst of logins from taking gigabytes. Further callers wait their turn.
std::counting_semaphore<> hashSlots(2);

struct HashSlot {
  HashSlot() { hashSlots.acquire(); }
  ~HashSlot() { hashSlots.release(); }
  HashSlot(const HashSlot&) = delete;
};

// Verifies `password` against a salted hash (the stored form) under a hash slot.
bool verifySalted(const std::string& stored, std::string_view password) {
  HashSlot slot;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace

std::string HashPassword(std::string_view username, std::string_view password) {
  static_cast<void>(username); // the salt makes equal passwords of two users differ already
  ensureSodium();
  char out[crypto_pwhash_STRBYTES];
  HashSlot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool IsLegacyHash(std::string_view stored) {
  if (stored.size() != 64) return false;
  for (char c : stored)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string LegacyHash(std::string_view username, std::string_view password) {
  ensureSodium();
  std::string text = std::string(kLegacyHashPrefix);
  text.append(username).append("|").append(password);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool VerifyPassword(std::string_view stored, std::string_view username, std::string_view password) {
  ensureSodium();
  if (IsLegacyHash(stored)) {
    const std::string expected = LegacyHash(username, password);
    return sodium_memcmp(expected.data(), stored.data(), expected.size()) == 0;
  }
  return verifySalted(std::string(stored), password);
}

void VerifyNothing(std::string_view password) {
  ensureSodium();
  static const std::string dummy = HashPassword("", "no account has this password");
  static_cast<void>(verifySalted(dummy, password));
}

} // namespace cv::auth
