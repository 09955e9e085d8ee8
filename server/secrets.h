#pragma once
// Random secrets and their digests. Tokens are handed out once and only their
// SHA-256 digest is kept, so a copy of the store reveals no usable token.
#include <string>
#include <string_view>

namespace quizdor::server {

// 32 bytes from the system's random source, as 64 lower-case hex digits.
std::string NewToken();
// A game id: 20 characters from [A-Za-z0-9], from the same random source.
std::string NewGameId();
// SHA-256 of the bytes of `data`, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view data);

}  // namespace quizdor::server
