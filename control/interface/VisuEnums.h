// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The six enumerations of the control's interface. Each is 32 bits wide, and a property of one
// of these types stores any 32-bit value, named or not; the code that reads it says what an
// unnamed value does.
#define VISU_ENUM(E) enum class E : std::int32_t {
#define VISU_ENUM_VALUE(E, Name, Value) Name = Value,
#define VISU_ENUM_END(E) \
  }                      \
  ;
#include "control/interface/VisuInterface.def"
