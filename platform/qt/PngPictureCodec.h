// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/host/BagFile.h"

namespace qthost {

// PNG through Qt's image reader and writer. Encoding writes 8-bit RGBA, so every pixel's alpha
// and colour come back exactly. Decoding reads any PNG Qt can, converted to non-premultiplied
// ARGB; it returns null for bytes without the PNG signature, for data Qt cannot read, and for
// an image over host::BagFileLimits::kMaxPicturePixels, whose size it checks from the header
// before it allocates. It prints nothing of its own (see QuietPngMessages). It needs no
// QGuiApplication.
// While one lives, the "libpng ..." lines Qt's PNG reader prints for damaged data are dropped
// on this thread, so the caller's own message is the only one; every other message passes to the
// handler that was installed before, or to standard error as Qt prints it. Holders on several
// threads take turns.
class QuietPngMessages {
 public:
  QuietPngMessages();
  ~QuietPngMessages();
  QuietPngMessages(const QuietPngMessages&) = delete;
  QuietPngMessages& operator=(const QuietPngMessages&) = delete;
};

class PngPictureCodec : public host::PictureCodec {
 public:
  // Throws std::runtime_error for an empty picture or one whose pixels do not match its size.
  std::string encodePng(const host::Picture& picture) override;
  host::PictureRef decodePng(std::string_view bytes) override;
};

}  // namespace qthost
