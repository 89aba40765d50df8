// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace bands {

// The decimal text of a double, held in a fixed buffer so that the per-frame path never
// allocates. The longest text NumberText writes has 22 characters ("-1.23456789012345E-308").
struct NumberTextBuffer {
  char chars[32];
  int length;
  std::string_view view() const { return {chars, static_cast<std::size_t>(length)}; }
};

// Writes v as the band rule writes its numbers, the same on every locale:
// - 0 (either sign) is "0"; a negative v is "-" followed by the text of its magnitude.
// - The magnitude is rounded to 15 significant digits, to nearest with ties to even, from the
//   exact binary value of v; trailing zeros of those digits are dropped.
// - With the first digit at decimal exponent E: for 0 <= E <= 14 the fixed form ("19", "11.5");
//   for E < 0 the fixed form "0.00ddd" when it needs at most 15 digits after the point ("0.25");
//   otherwise the scientific form with "E", a sign and at least two exponent digits
//   ("6.66666666666667E-02", "1E+15").
// - Infinities are "inf" and "-inf", a NaN is "nan"; the band rule never produces them.
NumberTextBuffer NumberText(double v);

// Reads the longest leading part of h that is a decimal number: an optional "+" or "-",
// digits with at most one "." among or after them (at least one digit in all, so "11." is 11
// and ".5" is 0.5), then optionally "E" or "e", an optional sign and exponent digits.
// The result is the double nearest that number; it is 0 when no leading part is a number
// ("E-0", ".", "" and "inf" read as 0; "6E-" reads as 6). A number beyond the range of a
// double also reads as 0; the heads of the band rule, at most three characters, never are.
double HeadValue(std::string_view h);

// HeadValue(h) x 10, h being the first three characters of NumberText(v) (all of it when
// shorter), for every v, bit for bit; the text itself is not written. For 2^-57 <= v < 100 the
// 15 rounded digits are found from v's exact binary value by integer arithmetic, rounding carries
// included, and give the head's value directly; any other v goes through NumberText and
// HeadValue. Allocates nothing.
double TenTimesHeadValue(double v);

}  // namespace bands
