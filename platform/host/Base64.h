// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace host {

// Strict base64 of RFC 4648 with padding: decoding refuses any character outside the alphabet,
// missing or misplaced padding, and non-zero bits left over in the last character, so each
// byte string has exactly one text. decodeBase64 returns false for text it refuses.
std::string encodeBase64(std::string_view bytes);
bool decodeBase64(std::string_view text, std::string& bytes);

}  // namespace host
