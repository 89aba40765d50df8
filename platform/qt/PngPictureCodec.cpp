// SPDX-License-Identifier: MIT
#include "platform/qt/PngPictureCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qthost {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

std::string PngPictureCodec::encodePng(const host::Picture& picture) {
  const int w = picture.width();
  const int h = picture.height();
  if (picture.isEmpty()) throw std::runtime_error("an empty picture has no PNG form");
  if (picture.pixels().size() != std::size_t(w) * std::size_t(h))
    throw std::runtime_error("the picture's pixels do not match its size");
  QImage image(w, h, QImage::Format_ARGB32);
  if (image.isNull()) throw std::runtime_error("the picture is too large to encode");
  const std::uint32_t* row = picture.pixels().data();
  for (int y = 0; y < h; ++y, row += w)
    std::memcpy(image.scanLine(y), row, std::size_t(w) * sizeof(std::uint32_t));

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    throw std::runtime_error("Qt cannot write the PNG: " + writer.errorString().toStdString());
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

host::PictureRef PngPictureCodec::decodePng(std::string_view bytes) {
  if (bytes.substr(0, kPngSignature.size()) != kPngSignature) return nullptr;
  // No copy: the reader only lives inside this call.
  const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // Only the PNG handler: no other image plugin gets to probe the bytes.
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
      static_cast<long long>(size.width()) * size.height() > host::BagFileLimits::kMaxPicturePixels)
    return nullptr;
  QImage image;
  if (!reader.read(&image) || image.isNull() || image.size() != size) return nullptr;
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return nullptr;

  const int w = image.width();
  const int h = image.height();
  std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels.data() + std::size_t(y) * std::size_t(w), image.constScanLine(y),
                std::size_t(w) * sizeof(std::uint32_t));
  return std::make_shared<const host::Picture>(w, h, std::move(pixels));
}

}  // namespace qthost
