// SPDX-License-Identifier: MIT
#include "control/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace bands {
namespace {

constexpr int kSignificantDigits = 15;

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
