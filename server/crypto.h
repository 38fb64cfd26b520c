// SPDX-License-Identifier: MIT
// The service's cryptography, all on libsodium: request signatures (HMAC-SHA256), random
// tokens and keys, token digests for storage, and salted password hashes (Argon2id).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::server {

// False when libsodium cannot start (no entropy source); call once before anything below.
bool InitCrypto();

// Lower-case hex of HMAC-SHA256(key, message).
std::string HmacSha256Hex(std::string_view key, std::string_view message);
// Constant-time comparison of two hex signatures; false when lengths differ.
bool SignaturesEqual(std::string_view a, std::string_view b);
// Lower-case hex of SHA-256(data): what is stored for a session token.
std::string Sha256Hex(std::string_view data);
// `bytes` random bytes as lower-case hex.
std::string RandomHex(std::size_t bytes);
// `length` random characters from [A-Za-z0-9].
std::string RandomAlnum(std::size_t length);

// Secrets kept at rest (API key secrets, the URL-signing key) sealed with a key held outside the
// database (libsodium secretbox, XSalsa20-Poly1305): "sealed1:" and the hex of nonce and box.
constexpr std::size_t kSealKeyBytes = 32;
constexpr std::string_view kSealedPrefix = "sealed1:";
// `key` must be kSealKeyBytes long.
std::string SealSecret(std::string_view key, std::string_view secret);
// The secret, or null when `sealed` is not one this key sealed (another key, or altered).
std::optional<std::string> OpenSealedSecret(std::string_view key, std::string_view sealed);
inline bool IsSealed(std::string_view stored) { return stored.substr(0, kSealedPrefix.size()) == kSealedPrefix; }

// Argon2id costs of a password hash. The costs are written into the hash string, so hashes made
// with other costs keep verifying and are upgraded at the next sign-in.
struct PasswordCost {
  unsigned long long opsLimit = 2;
  std::size_t memLimitBytes = 256 * 1024;
};

// Null when hashing fails (out of memory).
std::optional<std::string> HashPassword(std::string_view password, const PasswordCost& cost);
bool VerifyPassword(const std::string& hash, std::string_view password);
bool PasswordNeedsRehash(const std::string& hash, const PasswordCost& cost);

}  // namespace kelvora::server
