// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host/IntegerText.h"
#include "platform/host/TextTrim.h"

// A meter reading as the user writes it: a signed 32-bit decimal integer, with blanks (and a
// line's carriage return) around it allowed.
inline std::optional<std::int32_t> parseReading(std::string_view text) {
  return host::parseDecimal<std::int32_t>(host::trimmed(text, " \t\r"));
}
