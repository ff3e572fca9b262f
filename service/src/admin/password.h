// The admin password, kept as a salted slow hash (PBKDF2-HMAC-SHA256 from
// OpenSSL, 210 000 rounds): "pbkdf2-sha256$ROUNDS$SALT$HASH", hex.
#pragma once

#include <string>
#include <string_view>

namespace vellora::service {

std::string hash_password(std::string_view password);
bool password_matches(std::string_view password, std::string_view stored);
// A random token of `bytes` bytes, in hex (session identifiers, CSRF tokens).
std::string random_token(std::size_t bytes);

} // namespace vellora::service
