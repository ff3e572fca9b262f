/*
 * Hashes and checks the admin password with OpenSSL PBKDF2-HMAC-SHA256, and makes random hex
 * tokens. hash_password takes a hex salt from random_token and packs the scheme, rounds, salt and
 * hash into one '$'-separated string. password_matches splits that string, derives again with the
 * stored rounds and salt, and compares the two hashes in constant time. An OpenSSL failure yields
 * an empty string, which both callers treat as failure.
 */
#include "admin/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace vellora::service {

namespace {

constexpr int rounds = 210000;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t hash_bytes = 32;

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so byte 0xA5 becomes "a5".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string derive(std::string_view password, std::string_view salt, int count) {
    unsigned char out[hash_bytes];
    // The salt is used as the hex text it is stored as, not as decoded bytes.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), count,
                          EVP_sha256(), sizeof out, out) != 1) {
        return {};
    }
    return hex(out, sizeof out);
}

} // namespace

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        return {};
    }
    return hex(buffer.data(), buffer.size());
}

std::string hash_password(std::string_view password) {
    // The 16-byte salt becomes 32 hex characters, and the 32-byte hash becomes 64.
    const std::string salt = random_token(salt_bytes);
    const std::string hash = derive(password, salt, rounds);
    if (salt.empty() || hash.empty()) {
        return {};
    }
    return "pbkdf2-sha256$" + std::to_string(rounds) + "$" + salt + "$" + hash;
}

bool password_matches(std::string_view password, std::string_view stored) {
    // a, b and c are the first three '$' positions. Each search runs only if the previous one
    // found something, so a string with fewer than three leaves c at npos and is rejected.
    const std::size_t a = stored.find('$');
    const std::size_t b = a == std::string_view::npos ? a : stored.find('$', a + 1);
    const std::size_t c = b == std::string_view::npos ? b : stored.find('$', b + 1);
    if (c == std::string_view::npos || stored.substr(0, a) != "pbkdf2-sha256") {
        return false;
    }
    int count = 0;
    const std::string_view count_text = stored.substr(a + 1, b - a - 1);
    // The round count must parse as an integer from 1 to 10 000 000, which bounds the work a
    // single check can cost.
    if (std::from_chars(count_text.data(), count_text.data() + count_text.size(), count).ec != std::errc() ||
        count < 1 || count > 10000000) {
        return false;
    }
    const std::string hash = derive(password, stored.substr(b + 1, c - b - 1), count);
    const std::string_view expected = stored.substr(c + 1);
    // Sizes are compared first because CRYPTO_memcmp needs equal lengths. It takes the same time
    // wherever the bytes differ.
    return !hash.empty() && hash.size() == expected.size() &&
           CRYPTO_memcmp(hash.data(), expected.data(), hash.size()) == 0;
}

} // namespace vellora::service
