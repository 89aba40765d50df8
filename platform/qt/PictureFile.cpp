// SPDX-License-Identifier: MIT
#include "platform/qt/PictureFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/host/BagFile.h"
#include "platform/host/SafeFile.h"
#include "platform/qt/PngPictureCodec.h"

namespace qthost {
namespace {

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

}  // namespace

static_assert(kMaxPictureFilePixels == host::BagFileLimits::kMaxPicturePixels,
              "a picture file holds no larger a picture than a bag does");

host::PictureRef loadPictureFile(const std::string& path, std::string_view who) {
  const auto unreadable = [&path] {
    return std::runtime_error("the picture " + quoted(path) +
                              " cannot be read: it is missing or not an image file.");
  };
  std::optional<std::string> contents;
  try {
    contents = host::readFileAtMost(path, kMaxPictureFileBytes);
  } catch (const std::system_error&) {
    throw unreadable();
  }
  if (!contents)
    throw std::runtime_error("the picture " + quoted(path) + " is larger than " +
                             std::to_string(kMaxPictureFileBytes >> 20) + " MiB, the most " +
                             std::string(who) + " reads.");
  const std::string& bytes = *contents;
  // A PNG goes through our codec, which checks the data before Qt's reader sees it, so a damaged
  // file gives only our message and not the image library's own line as well.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    host::PictureRef picture = PngPictureCodec().decodePng(bytes);
    if (!picture) throw unreadable();
    return picture;
  }
  // Other formats are measured before they are decoded: a small file may claim a huge image.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() &&
      static_cast<long long>(size.width()) * size.height() > kMaxPictureFilePixels)
    throw std::runtime_error("the picture " + quoted(path) + " is " + std::to_string(size.width()) +
                             "x" + std::to_string(size.height()) +
                             " pixels, more than the 4096x4096 a picture may have.");
  QImage image = reader.read();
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
