// SPDX-License-Identifier: MIT
#include "platform/host/Base64.h"

#include <array>
#include <cstdint>

namespace host {
namespace {

// Converts bytes to padded base64 text and back. Both directions rest on this one string: the
// encoder indexes it by 6-bit value, and the decoder looks characters up in a table inverted from
// it at compile time. Decoding accepts exactly the text the encoder would produce, so every byte
// string has one spelling.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> makeValues() {
  std::array<signed char, 256> t{};
  // -1 marks characters outside the alphabet, including `=` and line breaks.
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kValues = makeValues();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char stops bytes from 0x80 up sign-extending into the neighbouring
  // bits.
  auto byte = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The byte 0x4D becomes 0x4D0000, giving digits 19 and 16: `TQ==`.
    const std::uint32_t v = byte(i) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Empty text succeeds with no bytes. On false, bytes may hold the groups decoded so far.
bool decodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    // Padding counts only in the last group; elsewhere `=` fails the table lookup.
    if (last && text[i + 3] == '=') padding = (text[i + 2] == '=') ? 2 : 1;
    std::uint32_t v = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      const signed char d = kValues[static_cast<unsigned char>(text[i + std::size_t(k)])];
      if (d < 0) return false;
      v = v << 6 | std::uint32_t(d);
    }
    if (padding == 2) {
      // Two digits carry 12 bits, four of them unused: `TQ==` gives 0x4D0, hence 0x4D, while
      // `TR==` gives 0x4D1 and is refused.
      if (v & 0x0F) return false;
      bytes += char(v >> 4);
    } else if (padding == 1) {
      if (v & 0x03) return false;
      v >>= 2;
      bytes += char(v >> 8);
      bytes += char(v & 0xFF);
    } else {
      bytes += char(v >> 16);
      bytes += char((v >> 8) & 0xFF);
      bytes += char(v & 0xFF);
    }
  }
  return true;
}

}  // namespace host
