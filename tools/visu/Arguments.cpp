// SPDX-License-Identifier: MIT
#include "tools/visu/Arguments.h"

#include <cstdio>

#include "control/interface/VisuProperties.h"
#include "platform/host/Conversion.h"
#include "platform/host/Dispatch.h"
#include "platform/host/IntegerText.h"

// Turns argument text into checked values, and failures into exit statuses. The parsers build on
// one another: parseSize has wholeNumber check each half, and a text that fails a check ends in a
// UsageError that quotes it. The catch block around such calls hands over to reportFailure, which
// prints the message and picks the status.
std::string inQuotes(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

std::int64_t wholeNumber(std::string_view text, std::string_view what, std::int64_t min,
                         std::int64_t max) {
  if (std::optional<std::int64_t> v = host::parseDecimalIn<std::int64_t>(text, min, max)) return *v;
  throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                   " to " + std::to_string(max) + ", not " + inQuotes(text) + ".");
}

int reportFailure(std::string_view command) {
  const auto say = [command](const std::exception& e) {
    std::fprintf(stderr, "visu %.*s: %s\n", int(command.size()), command.data(), e.what());
  };
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type; with none
    // in flight this would end the program through std::terminate.
    throw;
  } catch (const UsageError& e) {
    say(e);
    return 2;
  } catch (const host::DispatchError& e) {
    say(e);
    return 2;
  } catch (const host::ConversionError& e) {
    say(e);
    return 2;
  } catch (const std::exception& e) {
    say(e);
    return 1;
  }
}

PixelSize parseSize(std::string_view text) {
  // The first x splits the text: 400x200 gives 400 and 200, while 400x200x3 leaves 200x3 as the
  // height for wholeNumber to judge.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos)
    throw UsageError("--size takes WIDTHxHEIGHT in pixels, such as 400x200, not " + inQuotes(text) +
                     ".");
  return {int(wholeNumber(text.substr(0, x), "The width of --size", 1, 8192)),
          int(wholeNumber(text.substr(x + 1), "The height of --size", 1, 8192))};
}

PropertySetting parseSetArgument(std::string_view text) {
  std::optional<PropertySetting> setting = parseSetting(text);
  if (!setting)
    throw UsageError("--set takes NAME=VALUE, such as VisualizationType=Sonar, not " +
                     inQuotes(text) + ".");
  if (!findProperty(setting->name))
    throw UsageError("--set names no property " + inQuotes(setting->name) + "; --help lists them.");
  // Without the move the setting would be copied, since *setting is not a plain local variable.
  return std::move(*setting);
}
