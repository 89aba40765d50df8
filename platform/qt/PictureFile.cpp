// SPDX-License-Identifier: MIT
#include "platform/qt/PictureFile.h"

#include <QImage>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "platform/qt/PngPictureCodec.h"

namespace qthost {

host::PictureRef loadPictureFile(const std::string& path) {
  const auto unreadable = [&path] {
    return std::runtime_error("the picture \"" + path +
                              "\" cannot be read: it is missing or not an image file.");
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) throw unreadable();
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A PNG goes through our codec, which checks the data before Qt's reader sees it, so a damaged
  // file gives only our message and not the image library's own line as well.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    host::PictureRef picture = PngPictureCodec().decodePng(bytes);
    if (!picture) throw unreadable();
    return picture;
  }
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
  if (image.isNull()) throw unreadable();
  image = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint32_t> pixels(std::size_t(image.width()) * std::size_t(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::copy(row, row + image.width(), pixels.begin() + std::ptrdiff_t(y) * image.width());
  }
  return std::make_shared<const host::Picture>(image.width(), image.height(), std::move(pixels));
}

}  // namespace qthost
