// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/host/Picture.h"

namespace qthost {

// The picture in an image file (PNG through our codec, other formats through Qt's readers).
// Throws std::runtime_error naming the file when it is missing or not an image.
host::PictureRef loadPictureFile(const std::string& path);

}  // namespace qthost
