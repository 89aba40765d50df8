// SPDX-License-Identifier: MIT
#include "platform/qt/PngPictureCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace qthost {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t bigEndian(std::string_view b, std::size_t at) {
  return std::uint32_t(static_cast<unsigned char>(b[at])) << 24 |
         std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16 |
         std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8 |
         std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
};

int channels(int colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  return 0;
}

bool validDepth(int colourType, int depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
  }
  return false;
}

// The filtered rows the image data holds: per row, the length of the row without its filter
// byte; the seven passes of an interlaced image one after the other.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rowRuns(const Header& h) {
  const std::uint64_t bitsPerPixel = std::uint64_t(channels(h.colourType)) * h.bitDepth;
  auto rowBytes = [&](std::uint64_t w) { return (w * bitsPerPixel + 7) / 8; };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // (rows, bytes per row)
  if (h.interlace == 0) {
    runs.emplace_back(h.height, rowBytes(h.width));
    return runs;
  }
  static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  for (int p = 0; p < 7; ++p) {
    const std::uint64_t w = (std::uint64_t(h.width) + kStep[p][0] - 1 - kStart[p][0]) / kStep[p][0];
    const std::uint64_t rows =
        (std::uint64_t(h.height) + kStep[p][1] - 1 - kStart[p][1]) / kStep[p][1];
    if (h.width > std::uint32_t(kStart[p][0]) && h.height > std::uint32_t(kStart[p][1]))
      runs.emplace_back(rows, rowBytes(w));
  }
  return runs;
}

// Whether the image data inflates to at least every row the header calls for, each starting
// with a known filter type. It inflates through a small buffer, so it holds no image.
bool imageDataIsSound(const std::string& compressed, const Header& h) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = uInt(compressed.size());
  std::array<unsigned char, 65536> buffer;
  const auto runs = rowRuns(h);
  std::size_t run = 0;
  std::uint64_t rowsLeft = runs.empty() ? 0 : runs[0].first, inRow = 0;  // bytes left in row
  bool sound = true;
  for (;;) {
    while (run < runs.size() && rowsLeft == 0 && inRow == 0)
      if (++run < runs.size()) rowsLeft = runs[run].first;
    if (run == runs.size()) break;
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      sound = false;
      break;
    }
    const std::size_t produced = buffer.size() - z.avail_out;
    for (std::size_t i = 0; i < produced && run < runs.size();) {
      if (inRow == 0) {
        if (buffer[i++] > 4) {
          sound = false;
          break;
        }
        inRow = runs[run].second;
        --rowsLeft;
        continue;
      }
      const std::uint64_t take = std::min<std::uint64_t>(inRow, produced - i);
      inRow -= take;
      i += std::size_t(take);
      while (run < runs.size() && rowsLeft == 0 && inRow == 0)
        if (++run < runs.size()) rowsLeft = runs[run].first;
    }
    if (!sound) break;
    if (result == Z_STREAM_END && run < runs.size()) {
      sound = false;  // the image data ends before its last row
      break;
    }
    if (produced == 0 && z.avail_in == 0) {
      sound = false;
      break;
    }
  }
  inflateEnd(&z);
  return sound;
}

// libpng prints its errors on standard error itself, before Qt's reader hears of them, so bytes
// that would make it fail are refused here first: chunks cut short, a critical chunk whose
// checksum does not match, a header of impossible values, a missing palette or end, an unknown
// critical chunk, and image data that does not inflate to the rows the header calls for. What
// libpng only warns about (such as an ancillary chunk's checksum) is left to it.
bool looksSound(std::string_view bytes) {
  std::size_t at = kPngSignature.size();
  Header h;
  bool sawHeader = false, sawPalette = false, sawEnd = false;
  std::string imageData;
  while (!sawEnd) {
    if (bytes.size() - at < 12) return false;
    const std::uint32_t length = bigEndian(bytes, at);
    if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length) return false;
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view data = bytes.substr(at + 8, length);
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    const auto crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type.data()), uInt(4 + length));
    if (critical && crc != bigEndian(bytes, at + 8 + length)) return false;
    if (!sawHeader && type != "IHDR") return false;
    if (type == "IHDR") {
      if (sawHeader || length != 13) return false;
      sawHeader = true;
      h.width = bigEndian(data, 0);
      h.height = bigEndian(data, 4);
      h.bitDepth = static_cast<unsigned char>(data[8]);
      h.colourType = static_cast<unsigned char>(data[9]);
      h.interlace = static_cast<unsigned char>(data[12]);
      if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu ||
          !validDepth(h.colourType, h.bitDepth) || data[10] != 0 || data[11] != 0 ||
          h.interlace > 1)
        return false;
      if (std::uint64_t(h.width) * h.height > std::uint64_t(host::BagFileLimits::kMaxPicturePixels))
        return false;
    } else if (type == "PLTE") {
      if (length == 0 || length % 3 != 0 || length > 768) return false;
      sawPalette = true;
    } else if (type == "IDAT") {
      if (h.colourType == 3 && !sawPalette) return false;
      if (imageData.size() + length > host::BagFileLimits::kMaxPngBytes) return false;
      imageData.append(data);
    } else if (type == "IEND") {
      sawEnd = true;
    } else if (critical) {
      return false;
    }
    at += 12 + length;
  }
  return !imageData.empty() && imageDataIsSound(imageData, h);
}

// The handler is process-wide, so one holder at a time installs it; the flag says which thread
// the filter applies to.
std::recursive_mutex quietLock;
int quietDepth = 0;
QtMessageHandler previousHandler = nullptr;
thread_local bool quietThread = false;

void dropPngMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (quietThread && message.startsWith(QLatin1String("libpng "))) return;
  if (previousHandler) return previousHandler(type, context, message);
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

QuietPngMessages::QuietPngMessages() {
  quietLock.lock();
  if (quietDepth++ == 0) {
    previousHandler = qInstallMessageHandler(dropPngMessages);
    quietThread = true;
  }
}

QuietPngMessages::~QuietPngMessages() {
  if (--quietDepth == 0) {
    quietThread = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
  }
  quietLock.unlock();
}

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
  if (bytes.substr(0, kPngSignature.size()) != kPngSignature || !looksSound(bytes)) return nullptr;
  // No copy: the reader only lives inside this call.
  const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  const QuietPngMessages quiet;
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
