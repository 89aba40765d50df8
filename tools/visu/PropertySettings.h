// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/Dispatch.h"
#include "platform/host/Variant.h"

// A property set by name from the command line (--set NAME=VALUE).
struct PropertySetting {
  std::string name;
  std::string value;
};

// NAME=VALUE split at the first '=', or nothing when there is none or the name is empty.
std::optional<PropertySetting> parseSetting(std::string_view text);

// The value a host passes for the text of a setting: the text itself, which the control
// converts by the host's standard rules, except for what a user writes on a command line and
// those rules leave to the host: an enumeration member's name (Sonar), a colour as #RRGGBB
// (the control's 0x00BBGGRR), and a number with an exponent (1e2). `type` is the property's
// type as the type library names it.
host::Variant settingValue(std::string_view type, std::string_view text);

// Sets the property through dispatch. Throws host::DispatchError for an unknown name and
// host::ConversionError, with the control's message, for a value it refuses.
void applySetting(host::DispatchObject& dispatch, const PropertySetting& setting);
