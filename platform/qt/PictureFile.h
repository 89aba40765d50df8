// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host/Picture.h"

namespace qthost {

// Limits on a picture file, so that a device or a small file claiming a huge image ends with a
// message instead of taking all memory.
inline constexpr std::size_t kMaxPictureFileBytes = 32u << 20;  // as much as a bag file holds
inline constexpr long long kMaxPictureFilePixels = 4096LL * 4096LL;

// The picture in an image file (PNG through our codec, other formats through Qt's readers).
// Throws std::runtime_error naming the file when it is missing, not an image, or beyond a limit;
// `who` names what reads it in the limit's message ("--picture", "the element").
host::PictureRef loadPictureFile(const std::string& path, std::string_view who);

}  // namespace qthost
