// SPDX-License-Identifier: MIT
#include "platform/host/Utf8.h"

namespace host {

// Checks and shortens UTF-8 text by looking at its bytes, without decoding characters. The
// validator takes the sequence length from the lead byte, while the prefix cut only recognises
// continuation bytes. The quoting function cuts first and then validates just the part it kept.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      // E0 followed by less than A0 would be an overlong form; ED followed by more than 9F would
      // be a surrogate.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// With "aé" (61 C3 A9) and maxBytes 2, the byte at 2 is a continuation, so the end moves back to 1
// and "a" remains.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  std::size_t end = maxBytes;
  // Back off the continuation bytes of a character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string abbreviated(std::string_view s, std::size_t maxBytes) {
  const std::string_view head = utf8Prefix(s, maxBytes);
  const bool utf8 = isValidUtf8(head);
  std::string out;
  out.reserve(head.size() + 3);
  for (char c : head) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F || (!utf8 && u >= 0x80)) ? '?' : c;
  }
  if (head.size() < s.size()) out += "...";
  return out;
}

}  // namespace host
