// SPDX-License-Identifier: MIT
// libsodium wrappers for signatures, tokens and password hashes.
#include "server/crypto.h"

#include <sodium.h>

#include <vector>

namespace kelvora::server {

namespace {

// Raw bytes from libsodium leave as lowercase hex through one shared helper, whether they are
// sealed secrets, MACs, digests or random tokens. Sealing and opening agree on one layout: a
// prefix, then the hex of nonce, MAC and ciphertext. Password hashes skip the hex step because
// libsodium already returns them as text. InitCrypto must succeed before the rest is used.
std::string ToHex(const unsigned char* data, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL, so 32 bytes need 65 characters; pop_back leaves
  // 64.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

}  // namespace

// sodium_init returns 1 when already initialised, so repeated calls still succeed.
bool InitCrypto() { return sodium_init() >= 0; }

std::string SealSecret(std::string_view key, std::string_view secret) {
  std::vector<unsigned char> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
  // A fresh nonce makes equal secrets seal differently; it is stored in front because opening
  // needs it.
  randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(secret.data()),
                        secret.size(), out.data(), reinterpret_cast<const unsigned char*>(key.data()));
  return std::string(kSealedPrefix) + ToHex(out.data(), out.size());
}

std::optional<std::string> OpenSealedSecret(std::string_view key, std::string_view sealed) {
  if (key.size() != crypto_secretbox_KEYBYTES || !IsSealed(sealed)) return std::nullopt;
  const std::string_view hex = sealed.substr(kSealedPrefix.size());
  std::vector<unsigned char> box(hex.size() / 2 + 1);
  std::size_t size = 0;
  // The minimum size keeps the unsigned subtractions below from wrapping; exactly nonce plus MAC
  // opens to an empty secret.
  if (sodium_hex2bin(box.data(), box.size(), hex.data(), hex.size(), nullptr, &size, nullptr) != 0 ||
      size * 2 != hex.size() || size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  std::string secret(size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The MAC is checked before decryption, so a wrong key or altered bytes give nullopt.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                 size - crypto_secretbox_NONCEBYTES, box.data(),
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return std::nullopt;
  }
  return secret;
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state state;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  // The multi-part API takes a key of any length, unlike the fixed-size one-shot call.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return ToHex(mac, sizeof mac);
}

bool SignaturesEqual(std::string_view a, std::string_view b) {
  // Two empty signatures must not count as a match.
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return ToHex(digest, sizeof digest);
}

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  return ToHex(buffer.data(), buffer.size());
}

std::string RandomAlnum(std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(length, '\0');
  // sizeof includes the NUL, so minus 1 gives 62 choices; randombytes_uniform avoids modulo bias.
  for (auto& c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

std::optional<std::string> HashPassword(std::string_view password, const PasswordCost& cost) {
  char out[crypto_pwhash_STRBYTES];
  // The output embeds the salt and cost, so VerifyPassword needs only this string.
  if (crypto_pwhash_str(out, password.data(), password.size(), cost.opsLimit, cost.memLimitBytes) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordNeedsRehash(const std::string& hash, const PasswordCost& cost) {
  // A malformed hash returns -1 and therefore also counts as needing a rehash.
  return crypto_pwhash_str_needs_rehash(hash.c_str(), cost.opsLimit, cost.memLimitBytes) != 0;
}

}  // namespace kelvora::server
