// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/visu/PropertySettings.h"

// A command line the tool does not understand: the command prints the message and exits
// with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string inQuotes(std::string_view s);

// For a catch block: prints "visu COMMAND: " and the message of the exception being handled,
// and returns the exit status: 2 for a command line or a value the control refuses, 1 for
// anything else.
int reportFailure(std::string_view command);

// A whole decimal number from min to max; else a UsageError that says "`what` must be ...".
std::int64_t wholeNumber(std::string_view text, std::string_view what, std::int64_t min,
                         std::int64_t max);

struct PixelSize {
  int width, height;
};
// --size's WIDTHxHEIGHT, each from 1 to 8192.
PixelSize parseSize(std::string_view text);

// --set's NAME=VALUE.
PropertySetting parseSetArgument(std::string_view text);
