// SPDX-License-Identifier: MIT
#include "control/NumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace bands {
namespace {

constexpr int kSignificantDigits = 15;

// A 53-bit significand times 5^32 still fits.
__extension__ typedef unsigned __int128 Wide;

constexpr int kMaxScale = 32;

constexpr std::array<Wide, kMaxScale + 1> kPowersOfFive = [] {
  std::array<Wide, kMaxScale + 1> powers{};
  powers[0] = 1;
  for (int i = 1; i <= kMaxScale; ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

constexpr std::array<std::uint64_t, 19> kPowersOfTen = [] {
  std::array<std::uint64_t, 19> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

constexpr std::uint64_t kLowestDigits = kPowersOfTen[kSignificantDigits - 1];  // 10^14
constexpr std::uint64_t kBeyondDigits = kPowersOfTen[kSignificantDigits];      // 10^15

// v x 10^(14 - exponent) for v = significand x 2^(binary - 52), split into its whole part and
// the rest, exactly: significand x 5^scale x 2^(scale + binary - 52), scale = 14 - exponent.
struct Scaled {
  std::uint64_t whole;
  Wide rest;  // what the whole part leaves, in units of 2^-shift
  Wide half;  // one half in the same units
};

// For -57 <= binary <= 6 and floor(binary x log10 2) <= exponent <= that + 1: then
// 12 <= scale <= 32, 33 <= shift <= 78 and the whole part is below 10^16.
Scaled ScaleToDigits(std::uint64_t significand, int binary, int exponent) {
  const int scale = kSignificantDigits - 1 - exponent;
  const int shift = 52 - binary - scale;
  const Wide product = Wide{significand} * kPowersOfFive[scale];
  const Wide one = 1;
  return {static_cast<std::uint64_t>(product >> shift), product & ((one << shift) - 1),
          one << (shift - 1)};
}

class TextWriter {
 public:
  explicit TextWriter(NumberTextBuffer& out) : out_(out) { out_.length = 0; }
  void Put(char c) { out_.chars[out_.length++] = c; }
  void Put(const char* first, int count) {
    for (int i = 0; i < count; ++i) Put(first[i]);
  }
  void PutZeros(int count) {
    for (int i = 0; i < count; ++i) Put('0');
  }

 private:
  NumberTextBuffer& out_;
};

NumberTextBuffer Literal(std::string_view text) {
  NumberTextBuffer out;
  TextWriter writer(out);
  writer.Put(text.data(), static_cast<int>(text.size()));
  return out;
}

}  // namespace

NumberTextBuffer NumberText(double v) {
  if (v == 0) return Literal("0");
  if (std::isnan(v)) return Literal("nan");
  if (std::isinf(v)) return Literal(v < 0 ? "-inf" : "inf");

  // libstdc++ writes the scientific form with a given precision exactly, from the binary
  // value, rounding ties to even: "d.dddddddddddddde+XX". Everything else is rearranging.
  char sci[32];
  const auto [end, ec] = std::to_chars(sci, sci + sizeof sci, std::fabs(v),
                                       std::chars_format::scientific, kSignificantDigits - 1);
  (void)ec;  // 32 characters always suffice for 15 digits and a three-digit exponent.

  char digits[kSignificantDigits];
  digits[0] = sci[0];
  for (int i = 1; i < kSignificantDigits; ++i) digits[i] = sci[i + 1];
  int count = kSignificantDigits;
  while (count > 1 && digits[count - 1] == '0') --count;

  const bool negativeExponent = sci[kSignificantDigits + 2] == '-';  // the sign after the 'e'
  const char* const exponentDigits = sci + kSignificantDigits + 3;
  int magnitude = 0;
  for (const char* p = exponentDigits; p < end; ++p) magnitude = magnitude * 10 + (*p - '0');
  const int exponent = negativeExponent ? -magnitude : magnitude;

  NumberTextBuffer out;
  TextWriter writer(out);
  if (v < 0) writer.Put('-');

  if (exponent >= 0 && exponent < kSignificantDigits) {
    const int integerDigits = exponent + 1;
    if (count <= integerDigits) {
      writer.Put(digits, count);
      writer.PutZeros(integerDigits - count);
    } else {
      writer.Put(digits, integerDigits);
      writer.Put('.');
      writer.Put(digits + integerDigits, count - integerDigits);
    }
  } else if (exponent < 0 && (-exponent - 1) + count <= kSignificantDigits) {
    writer.Put("0.", 2);
    writer.PutZeros(-exponent - 1);
    writer.Put(digits, count);
  } else {
    writer.Put(digits[0]);
    if (count > 1) {
      writer.Put('.');
      writer.Put(digits + 1, count - 1);
    }
    writer.Put('E');
    writer.Put(negativeExponent ? '-' : '+');
    // to_chars already writes at least two exponent digits, as the band rule's text has them.
    writer.Put(exponentDigits, static_cast<int>(end - exponentDigits));
  }
  return out;
}

namespace {

// The head's value by the long way: the text written, its head read.
double TenTimesHeadOfText(double v) {
  const NumberTextBuffer text = NumberText(v);
  return HeadValue(text.view().substr(0, 3)) * 10;
}

}  // namespace

double TenTimesHeadValue(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  // The biased exponent with the sign bit above it: a negative v, a zero, a subnormal, an
  // infinity and a NaN all fall outside this window.
  const int biased = static_cast<int>(bits >> 52);
  if (biased < 1023 - 57 || biased > 1023 + 6) return TenTimesHeadOfText(v);
  // v = significand x 2^(binary - 52), with 2^binary <= v < 2^(binary + 1).
  const int binary = biased - 1023;  // -57..6
  const std::uint64_t significand =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);

  // The decimal exponent E of v's first digit is floor(binary x log10 2) or one more (78913 /
  // 2^18 is log10 2 closely enough here). With E right, v x 10^(14 - E) lies in [10^14, 10^15)
  // and its rounding is the 15 digits; a rounding to 10^15 is a carry into E + 1.
  int exponent = (binary * 78913) >> 18;  // -18..1
  Scaled n = ScaleToDigits(significand, binary, exponent);
  if (n.whole >= kBeyondDigits) n = ScaleToDigits(significand, binary, ++exponent);
  if (n.whole < kLowestDigits) return TenTimesHeadOfText(v);  // no such v in the window
  // Ties to even, as NumberText rounds.
  const bool up = n.rest > n.half || (n.rest == n.half && (n.whole & 1) != 0);
  std::uint64_t digits = n.whole + (up ? 1 : 0);
  if (digits == kBeyondDigits) {
    digits = kLowestDigits;
    ++exponent;
  }

  const std::uint64_t firstTwo = digits / kPowersOfTen[kSignificantDigits - 2];  // 10..99
  // "dd" or "dd.d...": the head reads dd.
  if (exponent == 1) return static_cast<double>(firstTwo * 10);
  // "d" or "d.d...": the head reads d.d (or d), ten times which is dd.
  if (exponent == 0) return static_cast<double>(firstTwo);
  // "0.d...": the head reads 0.d.
  if (exponent == -1) return static_cast<double>(firstTwo / 10);
  // The fixed form "0.0..." when the digits' trailing zeros leave room for the -E - 1 zeros
  // after the point: its head reads 0. Otherwise the scientific "d.d...E-XX" or "dE-XX", whose
  // head reads d.d (or d).
  if (exponent < -1)
    return digits % kPowersOfTen[-exponent - 1] == 0 ? 0 : static_cast<double>(firstTwo);
  // 100 <= v < 128: three whole digits, which the band rule never reaches.
  return TenTimesHeadOfText(v);
}

double HeadValue(std::string_view h) {
  // std::from_chars reads the longest leading number, locale-free and without allocating, but
  // it takes no leading "+" and it would take "inf" and "nan": the sign is read here, and a text
  // not going on with a digit or a point holds no number.
  std::size_t start = 0;
  bool negative = false;
  if (start < h.size() && (h[start] == '+' || h[start] == '-')) {
    negative = h[start] == '-';
    ++start;
  }
  if (start == h.size()) return 0;
  const char first = h[start];
  if (!(first == '.' || (first >= '0' && first <= '9'))) return 0;

  double value = 0;
  const auto [ptr, ec] =
      std::from_chars(h.data() + start, h.data() + h.size(), value, std::chars_format::general);
  (void)ptr;
  if (ec != std::errc{}) return 0;
  return negative ? -value : value;
}

}  // namespace bands
