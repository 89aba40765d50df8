// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(std::string_view s);

// The longest start of the text of at most maxBytes bytes that does not cut a character in two.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);

// The text as a message may quote it: at most maxBytes bytes of it, cut between characters and
// followed by "..." when it was longer, with control characters (and every byte of a text that
// is not UTF-8 from 0x80 up) shown as '?'.
std::string abbreviated(std::string_view s, std::size_t maxBytes);

}  // namespace host
