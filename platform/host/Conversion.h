// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/Variant.h"

namespace host {

// A value that cannot be turned into the kind a property or key needs. The message names the
// value and the property.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~ConversionError() override;  // in Errors.cpp
};

// The host's standard conversions, applied to a value before a setter or a stored member sees
// it. `what` names the property or key in the error.
//
// To a 32-bit integer: integers as they are; True is -1 and False 0; a double rounded to the
// nearest integer, ties to even; a text of optional blanks, an optional sign, decimal digits
// with an optional fraction (rounded the same way) and optional blanks, or a hex pattern
// 0x00FFFF or &H00FFFF read as the 32 bits it writes (0x80000005 names that system colour).
// Empty, other texts, pictures and values outside the 32-bit range fail.
std::int32_t toLong(const Variant& value, std::string_view what);
// To a Boolean: True or False in any letter case, or a number or number text as toLong reads
// it, True when it is not zero before any rounding (0.4 is True).
Boolean toBool(const Variant& value, std::string_view what);
// To a picture reference: a picture, or the empty value for no picture.
PictureRef toPicture(const Variant& value, std::string_view what);

// The text rule of toLong on its own: the integer, or nothing when the text is not one.
std::optional<std::int32_t> parseLongText(std::string_view text);

// How a value shows in a message: its text in double quotes (the first 80 bytes and "..." when
// it is longer, control characters as '?'), or a word for its kind.
std::string describeValue(const Variant& value);

}  // namespace host
