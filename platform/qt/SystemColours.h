// SPDX-License-Identifier: MIT
#pragma once

#include <QRgb>

#include "platform/host/Types.h"

namespace qthost {

// The number of system colours: a system-colour reference whose low byte is below this names
// one of them; any other low byte resolves to black.
inline constexpr int kSystemColourCount = 31;

// The current value of the system colour `index` (the low byte of a reference), always opaque.
// With a QGuiApplication running it is read from the application's palette, so it follows the
// desktop theme and QGuiApplication::setPalette(); without one it comes from a fixed light
// palette, the same on every machine. SystemColours.cpp holds the table of both.
QRgb systemColour(int index);

// A host colour as an opaque QRgb. 0x00BBGGRR has red in the low byte; bits 24 to 30 are
// ignored. A value with the top bit set is resolved with systemColour(low byte).
inline QRgb toQRgb(host::OLE_COLOR colour) {
  if (host::isSystemColour(colour)) return systemColour(int(colour & 0xFFu));
  return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

}  // namespace qthost
