#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tf::cloud {

// Must run once before any other call; safe to call again.
void InitCrypto();
// `bytes` random bytes from libsodium, URL-safe base64 without padding.
std::string RandomToken(std::size_t bytes = 32);
// A digest of a high-entropy secret (token, code, device secret), hex; stored instead of it.
std::string HashSecret(std::string_view secret);
bool ConstantTimeEqual(std::string_view a, std::string_view b);

struct PasswordHashCost {
  unsigned long long ops;
  std::size_t mem;
  static PasswordHashCost Interactive();
  static PasswordHashCost Minimum();  // for tests only
};
// Argon2id in libsodium's self-describing string form.
std::string HashPassword(std::string_view password, PasswordHashCost cost);
bool VerifyPassword(const std::string& hash, std::string_view password);

}  // namespace tf::cloud
