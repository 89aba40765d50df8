// SPDX-License-Identifier: MIT
#include "platform/qt/RasterSurface.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/qt/SystemColours.h"

namespace qthost {
namespace {

using std::int64_t;

// Lines are cut back to this far outside before they become integers, so every product in the
// stepping below stays inside 64 bits (below 2^61 with sides of at most 2^15 pixels).
constexpr double kLineGuard = 1 << 29;
// Circles beyond this need more than 64 bits for the squared radius; they are not drawn.
constexpr double kCircleLimit = 1 << 28;

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t ceilDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

bool finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Cuts the segment to the box, one side after the other; false when nothing is left. An end
// point moved onto a side takes that side's coordinate exactly, so a horizontal or vertical
// segment keeps its row or column however far its ends lie.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, double xLo, double xHi, double yLo,
                 double yHi) {
  // Moves the end (u, v) onto u = bound towards the other end (uIn, vIn).
  auto cut = [](double& u, double& v, double uIn, double vIn, double bound) {
    v += (bound - u) / (uIn - u) * (vIn - v);
    u = bound;
  };
  auto side = [&cut](double& u1, double& v1, double& u2, double& v2, double bound, bool keepLow) {
    const bool in1 = keepLow ? u1 <= bound : u1 >= bound;
    const bool in2 = keepLow ? u2 <= bound : u2 >= bound;
    if (!in1 && !in2) return false;
    if (!in1) cut(u1, v1, u2, v2, bound);
    if (!in2) cut(u2, v2, u1, v1, bound);
    return true;
  };
  return side(x1, y1, x2, y2, xLo, false) && side(x1, y1, x2, y2, xHi, true) &&
         side(y1, x1, y2, x2, yLo, false) && side(y1, x1, y2, x2, yHi, true);
}

QRgb blend(QRgb over, QRgb under) {
  const unsigned a = qAlpha(over);
  if (a == 255) return over;
  if (a == 0) return under;
  auto mix = [a](unsigned s, unsigned d) { return (s * a + d * (255 - a) + 127) / 255; };
  return qRgb(int(mix(qRed(over), qRed(under))), int(mix(qGreen(over), qGreen(under))),
              int(mix(qBlue(over), qBlue(under))));
}

// An image whose pixels lie on huge pages where the system has them. A frame of steep lines
// writes one pixel in each row it crosses, each row in another 4 KiB page of a large image, and
// misses the TLB at nearly every pixel; with 2 MiB pages a full HD image needs four entries.
QImage hugePageImage(int w, int h) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t bytes = size_t(w) * size_t(h) * sizeof(QRgb);
  if (bytes < kHugePage) return QImage(w, h, QImage::Format_RGB32);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = std::aligned_alloc(kHugePage, rounded);
  if (!pixels) return QImage(w, h, QImage::Format_RGB32);
  madvise(pixels, rounded, MADV_HUGEPAGE);  // only advice: without it the pages are small
  QImage image(
      static_cast<uchar*>(pixels), w, h, qsizetype(w) * qsizetype(sizeof(QRgb)),
      QImage::Format_RGB32, [](void* p) { std::free(p); }, pixels);
  if (image.isNull()) std::free(pixels);
  return image;
}

}  // namespace

RasterSurface::RasterSurface(double twipsPerPixel, double devicePixelRatio)
    : twipsPerPixel_(std::isfinite(twipsPerPixel) && twipsPerPixel > 0 ? twipsPerPixel : 15),
      pixelRatio_(std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1) {
  updateMapping();
}

void RasterSurface::move(int leftTwips, int topTwips, int widthTwips, int heightTwips) {
  left_ = leftTwips;
  top_ = topTwips;
  setTwipsSize(widthTwips, heightTwips);
}

void RasterSurface::setSize(int widthTwips, int heightTwips) {
  setTwipsSize(widthTwips, heightTwips);
}

void RasterSurface::setTwipsSize(int widthTwips, int heightTwips) {
  width_ = widthTwips;
  height_ = heightTwips;
  auto toPixels = [this](int twips) {
    return int(std::clamp(std::round(twips / twipsPerPixel_), 0.0, double(kMaxPixels)));
  };
  auto toDevice = [this](int pixels) {
    return int(std::clamp(std::round(pixels * pixelRatio_), 0.0, double(kMaxPixels)));
  };
  logicalWidth_ = toPixels(widthTwips);
  logicalHeight_ = toPixels(heightTwips);
  const int w = toDevice(logicalWidth_), h = toDevice(logicalHeight_);
  if (w != pixelWidth_ || h != pixelHeight_) resizePixels(w, h);
  updateMapping();
}

void RasterSurface::resizePixels(int w, int h) {
  eraseUndrawn();
  const QImage old = image_;
  const std::vector<std::uint16_t> oldDrawn = std::move(drawn_);
  const int64_t oldStride = stride_;
  const int oldW = pixelWidth_, oldH = pixelHeight_, oldTilesX = tilesX_;
  auto wasDrawn = [&](int x, int y) {
    const int64_t t = int64_t(y >> kTileShift) * oldTilesX + (x >> kTileShift);
    return (oldDrawn[size_t(t * kTile + (y & (kTile - 1)))] >> (x & (kTile - 1))) & 1;
  };

  image_ = (w > 0 && h > 0) ? hugePageImage(w, h) : QImage();
  if (image_.isNull()) w = h = 0;  // also when the pixels could not be allocated
  image_.setDevicePixelRatio(pixelRatio_);
  writable_ = nullptr;
  pixelWidth_ = w;
  pixelHeight_ = h;
  stride_ = image_.isNull() ? 0 : image_.bytesPerLine() / int64_t(sizeof(QRgb));
  tilesX_ = (w + kTile - 1) >> kTileShift;
  tilesY_ = (h + kTile - 1) >> kTileShift;
  background_.assign(size_t(stride_ * h), 0);
  drawn_.assign(size_t(tilesX_) * tilesY_ * kTile, 0);
  erased_.assign(size_t(tilesX_) * tilesY_ * kTile, 0);
  erasedTiles_.assign(size_t(tilesX_) * tilesY_, 0);
  dirtyTiles_.assign(size_t(tilesX_) * tilesY_, 0);
  changedTiles_.assign(size_t(tilesX_) * tilesY_, 1);
  backPrints_.assign(size_t(tilesX_) * tilesY_, 0);
  composeBackground();
  if (image_.isNull()) return;
  std::memcpy(image_.bits(), background_.data(), background_.size() * sizeof(QRgb));

  // The drawing that still fits stays, as the persistent image of the old size did.
  const QRgb* from = reinterpret_cast<const QRgb*>(old.constBits());
  QRgb* to = pixels();
  for (int y = 0; y < std::min(oldH, h); ++y) {
    for (int x = 0; x < std::min(oldW, w); ++x) {
      if (!wasDrawn(x, y)) continue;
      to[y * stride_ + x] = from[y * oldStride + x];
      mark(x, y);
    }
  }
}

void RasterSurface::setScaleWidth(float w) {
  scaleWidth_ = w;
  userScaleX_ = true;
  updateMapping();
}

void RasterSurface::setScaleHeight(float h) {
  scaleHeight_ = h;
  userScaleY_ = true;
  updateMapping();
}

float RasterSurface::scaleWidth() const {
  return userScaleX_ ? scaleWidth_ : float(logicalWidth_);
}

float RasterSurface::scaleHeight() const {
  return userScaleY_ ? scaleHeight_ : float(logicalHeight_);
}

void RasterSurface::updateMapping() {
  mapScaleWidth_ = scaleWidth();
  mapScaleHeight_ = scaleHeight();
  drawable_ = !image_.isNull() && std::isfinite(mapScaleWidth_) && mapScaleWidth_ != 0 &&
              std::isfinite(mapScaleHeight_) && mapScaleHeight_ != 0;
}

void RasterSurface::composeBackground() {
  const QRgb back = toQRgb(backColor_);
  plainBack_ = back;
  std::fill(background_.begin(), background_.end(), back);
  if (picture_ && !image_.isNull()) composePicture(back);
  for (int ty = 0; ty < tilesY_; ++ty)
    for (int tx = 0; tx < tilesX_; ++tx)
      backPrints_[size_t(ty * tilesX_ + tx)] = tilePrint(background_.data(), tx, ty);
}

void RasterSurface::composePicture(QRgb back) {
  const host::Picture& p = *picture_;
  // A picture with fewer pixels than its size claims shows only its complete rows.
  const int64_t rowsHeld = int64_t(p.pixels().size()) / p.width();
  const int64_t rows = std::min<int64_t>(p.height(), rowsHeld);
  const std::uint32_t* src = p.pixels().data();
  const double ratio = p.pixelRatio() > 0 && std::isfinite(p.pixelRatio()) ? p.pixelRatio() : 1;
  if (ratio == pixelRatio_) {
    const int w = std::min(p.width(), pixelWidth_);
    const int h = int(std::min<int64_t>(rows, pixelHeight_));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        background_[size_t(y * stride_ + x)] = blend(src[int64_t(y) * p.width() + x], back);
    return;
  }
  // Each device pixel shows the picture's pixel under its top-left corner.
  auto source = [&](int device) { return int64_t(std::floor(device * ratio / pixelRatio_)); };
  for (int y = 0; y < pixelHeight_ && source(y) < rows; ++y)
    for (int x = 0; x < pixelWidth_ && source(x) < p.width(); ++x)
      background_[size_t(y * stride_ + x)] = blend(src[source(y) * p.width() + source(x)], back);
}

void RasterSurface::showBackgroundUnderDrawing() {
  if (image_.isNull()) return;
  eraseUndrawn();
  std::fill(changedTiles_.begin(), changedTiles_.end(), 1);
  QRgb* px = pixels();
  for (int y = 0; y < pixelHeight_; ++y)
    for (int x = 0; x < pixelWidth_; ++x)
      if (!isDrawn(x, y)) px[y * stride_ + x] = background_[size_t(y * stride_ + x)];
}

void RasterSurface::setBackColor(host::OLE_COLOR colour) {
  backColor_ = colour;
  composeBackground();
  showBackgroundUnderDrawing();
}

void RasterSurface::setPicture(host::PictureRef picture) {
  picture_ = (picture && !picture->isEmpty()) ? std::move(picture) : nullptr;
  composeBackground();
  showBackgroundUnderDrawing();
}

void RasterSurface::markSpan(int y, int x0, int x1) {
  constexpr int kLast = kTile - 1;
  for (int tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx) {
    const int lo = std::max(x0 - (tx << kTileShift), 0);
    const int hi = std::min(x1 - (tx << kTileShift), kLast);
    const int64_t t = tileOf(tx << kTileShift, y);
    drawn_[size_t(t * kTile + (y & kLast))] |=
        std::uint16_t((0xFFFFu >> (kLast - hi)) & (0xFFFFu << lo));
    dirtyTiles_[size_t(t)] = 1;
  }
}

// Nothing is written to the pixels here: the drawing of this frame mostly lands where the
// last one drew, so its pixels are put back once the new frame is drawn, in the pass that also
// fingerprints them, and only where the new frame did not draw. That reads and writes each
// drawn cache line of a large image twice a frame instead of three times.
void RasterSurface::cls() {
  if (image_.isNull()) return;
  const size_t tiles = dirtyTiles_.size();
  if (!std::memchr(dirtyTiles_.data(), 1, tiles)) return;  // nothing drawn since the last cls()
  if (!erasePending_) {
    // What the last cls() erased is all put back, so its masks are clear: this frame's masks
    // become the erased ones as they are, and the cleared ones take the next frame's drawing.
    drawn_.swap(erased_);
    dirtyTiles_.swap(erasedTiles_);
    erasePending_ = true;
    return;
  }
  // A second cls() before the pixels were looked at: this frame's drawing joins what is erased.
  for (int ty = 0; ty < tilesY_; ++ty) {
    std::uint8_t* const row = dirtyTiles_.data() + int64_t(ty) * tilesX_;
    std::uint8_t* const end = row + tilesX_;
    // Runs of flagged tiles, found by memchr a word at a time.
    for (std::uint8_t* p = row; p != end;) {
      p = static_cast<std::uint8_t*>(std::memchr(p, 1, size_t(end - p)));
      if (!p) break;
      auto* q = static_cast<std::uint8_t*>(std::memchr(p, 0, size_t(end - p)));
      if (!q) q = end;
      const int64_t t0 = int64_t(ty) * tilesX_ + (p - row), t1 = t0 + (q - p);
      std::uint16_t* drawn = drawn_.data() + t0 * kTile;
      std::uint16_t* erased = erased_.data() + t0 * kTile;
      for (int64_t i = 0; i < (t1 - t0) * kTile; ++i) erased[i] |= drawn[i];
      std::memset(drawn, 0, size_t(t1 - t0) * kTile * sizeof(std::uint16_t));
      std::memset(erasedTiles_.data() + t0, 1, size_t(t1 - t0));
      p = q;
    }
    std::memset(row, 0, size_t(tilesX_));
  }
}

void RasterSurface::eraseUndrawn() {
  if (!erasePending_) return;
  erasePending_ = false;
  QRgb* px = pixels();
  for (int ty = 0; ty < tilesY_; ++ty)
    for (int tx = 0; tx < tilesX_; ++tx) {
      const size_t t = size_t(ty * tilesX_ + tx);
      if (!erasedTiles_[t]) continue;
      settleTile(px, tx, ty, false);
      changedTiles_[t] = 1;  // no longer told by its erased flag
    }
}

// Two sums of a tile's pixels, each pixel weighted by an odd number of its own: a change of
// one pixel always changes both (an odd weight is invertible modulo 2^32). The sums run in one
// lane per column, which the compiler turns into vector code where the processor has 32-bit
// vector multiplies.
namespace {

constexpr int kPrintTile = 16;

struct PrintWeights {
  std::uint32_t a[kPrintTile * kPrintTile], b[kPrintTile * kPrintTile];
  constexpr PrintWeights() : a{}, b{} {
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < kPrintTile * kPrintTile; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      a[i] = std::uint32_t(x) | 1u;
      b[i] = std::uint32_t(x >> 32) | 1u;
    }
  }
};
constexpr PrintWeights kPrintWeights;

std::uint64_t fingerprint(const QRgb* px, int64_t stride, int cols, int rows) {
  std::uint32_t sumA[kPrintTile] = {}, sumB[kPrintTile] = {};
  for (int y = 0; y < rows; ++y, px += stride) {
    const std::uint32_t* wa = kPrintWeights.a + y * kPrintTile;
    const std::uint32_t* wb = kPrintWeights.b + y * kPrintTile;
    if (cols == kPrintTile) {
      for (int x = 0; x < kPrintTile; ++x) sumA[x] += px[x] * wa[x], sumB[x] += px[x] * wb[x];
    } else {
      for (int x = 0; x < cols; ++x) sumA[x] += px[x] * wa[x], sumB[x] += px[x] * wb[x];
    }
  }
  std::uint32_t a = 0, b = 0;
  for (int x = 0; x < kPrintTile; ++x) a += sumA[x], b += sumB[x];
  return std::uint64_t(a) << 32 | b;
}

}  // namespace

std::uint64_t RasterSurface::tilePrint(const QRgb* px, int tx, int ty) const {
  static_assert(kTile == kPrintTile);
  const int x0 = tx << kTileShift, y0 = ty << kTileShift;
  return fingerprint(px + y0 * stride_ + x0, stride_, std::min(kTile, pixelWidth_ - x0),
                     std::min(kTile, pixelHeight_ - y0));
}

// Puts the background back into the tile's pixels that cls() erased and that were not drawn
// since, and with `print` returns the fingerprint of what the tile then shows, from its drawn
// pixels alone: every other pixel shows the background, whose print is known, and the print is
// a sum over pixels, so each drawn pixel adds its weight times its difference from the
// background. That is the tile's print exactly, reading only the drawn pixels, in the same pass
// over the tile's rows as the erasing.
std::uint64_t RasterSurface::settleTile(QRgb* px, int tx, int ty, bool print) {
  const int64_t t = int64_t(ty) * tilesX_ + tx;
  std::uint32_t a = std::uint32_t(backPrints_[size_t(t)] >> 32);
  std::uint32_t b = std::uint32_t(backPrints_[size_t(t)]);
  const bool erase = erasedTiles_[size_t(t)];
  if (!erase && !(print && dirtyTiles_[size_t(t)])) return std::uint64_t(a) << 32 | b;
  erasedTiles_[size_t(t)] = 0;
  const int64_t y0 = int64_t(ty) << kTileShift, x0 = int64_t(tx) << kTileShift;
  const int rows = int(std::min<int64_t>(kTile, pixelHeight_ - y0));
  // The tile's masks in locals, which the pixel writes below cannot alias.
  std::uint16_t drawn[kTile], undrawn[kTile];
  std::uint16_t* const erased = erased_.data() + t * kTile;
  std::memcpy(drawn, drawn_.data() + t * kTile, sizeof drawn);
  for (int r = 0; r < kTile; ++r) undrawn[r] = erased[r] & std::uint16_t(~drawn[r]);
  std::memset(erased, 0, sizeof drawn);
  QRgb* row = px + y0 * stride_ + x0;

  const QRgb* back = background_.data() + y0 * stride_ + x0;
  const bool plain = !picture_;
  const QRgb colour = plainBack_;
  for (int r = 0; r < rows; ++r, row += stride_, back += stride_) {
    std::uint16_t bits = undrawn[r];
    if (bits == 0xFFFFu) {
      if (plain)
        std::fill_n(row, kTile, colour);
      else
        std::memcpy(row, back, kTile * sizeof(QRgb));
    } else {
      for (; bits; bits &= std::uint16_t(bits - 1)) {
        const int x = std::countr_zero(bits);
        row[x] = plain ? colour : back[x];
      }
    }
    bits = print ? drawn[r] : 0;
    if (!bits) continue;
    const std::uint32_t* wa = kPrintWeights.a + r * kPrintTile;
    const std::uint32_t* wb = kPrintWeights.b + r * kPrintTile;
    if (bits == 0xFFFFu) {
      for (int x = 0; x < kTile; ++x) {
        const std::uint32_t d = row[x] - (plain ? colour : back[x]);
        a += wa[x] * d, b += wb[x] * d;
      }
      continue;
    }
    for (; bits; bits &= std::uint16_t(bits - 1)) {
      const int x = std::countr_zero(bits);
      const std::uint32_t d = row[x] - (plain ? colour : back[x]);
      a += wa[x] * d, b += wb[x] * d;
    }
  }
  return std::uint64_t(a) << 32 | b;
}

QRect RasterSurface::takeChanges() {
  if (pixelWidth_ != printedWidth_ || pixelHeight_ != printedHeight_) {
    const QRect both = QRect(0, 0, printedWidth_, printedHeight_).united(image_.rect());
    tilePrints_.assign(size_t(tilesX_) * tilesY_, 0);
    stalePrints_.assign(size_t(tilesX_) * tilesY_, 0);
    eraseUndrawn();
    const QRgb* px = reinterpret_cast<const QRgb*>(image_.constBits());
    for (int ty = 0; ty < tilesY_; ++ty)
      for (int tx = 0; tx < tilesX_; ++tx)
        tilePrints_[size_t(ty * tilesX_ + tx)] = tilePrint(px, tx, ty);
    printedWidth_ = pixelWidth_;
    printedHeight_ = pixelHeight_;
    skipPrints_ = 0;
    std::fill(changedTiles_.begin(), changedTiles_.end(), 0);
    return both;
  }
  // Fewer tiles than this are always printed: the prints of a small surface cost next to nothing.
  constexpr int kFewTiles = 64, kSkippedCalls = 7;
  const bool printing = skipPrints_ == 0;
  if (!printing) --skipPrints_;
  // Writing is only needed to erase; a held copy of the image is not detached otherwise.
  QRgb* const px = erasePending_
                       ? pixels()
                       : const_cast<QRgb*>(reinterpret_cast<const QRgb*>(image_.constBits()));
  int left = tilesX_, right = -1, top = tilesY_, bottom = -1;
  // The bounds of every tile looked at, which is what a call without prints reports, and of
  // those whose prints differ.
  int allLeft = tilesX_, allRight = -1, allTop = tilesY_, allBottom = -1;
  int diffLeft = tilesX_, diffRight = -1, diffTop = tilesY_, diffBottom = -1;
  int candidates = 0, changed = 0;
  // The tiles to look at, found eight flags at a time along each row of tiles: those drawn
  // into, erased or otherwise changed since the last call, and those whose prints are stale.
  const std::uint8_t* const flags[] = {changedTiles_.data(), dirtyTiles_.data(),
                                       erasedTiles_.data(), stalePrints_.data()};
  for (int ty = 0; ty < tilesY_; ++ty) {
    const size_t row = size_t(ty) * size_t(tilesX_);
    for (int bx = 0; bx < tilesX_; bx += 8) {
      std::uint64_t any = 0;
      for (const std::uint8_t* f : flags) {
        std::uint64_t word = 0;
        if (bx + 8 <= tilesX_)
          std::memcpy(&word, f + row + size_t(bx), 8);
        else
          for (int i = bx; i < tilesX_; ++i)
            word |= std::uint64_t(f[row + size_t(i)]) << 8 * (i - bx);
        any |= word;
      }
      // Each flag is 0 or 1, so a tile's byte has its lowest bit alone.
      for (; any; any &= any - 1) {
        const int tx = bx + (std::countr_zero(any) >> 3);
        const size_t t = row + size_t(tx);
        const bool stale = stalePrints_[t];
        changedTiles_[t] = 0;
        ++candidates;
        allLeft = std::min(allLeft, tx), allRight = std::max(allRight, tx);
        allTop = std::min(allTop, ty), allBottom = ty;
        const std::uint64_t print = settleTile(px, tx, ty, printing);
        if (!printing) {
          stalePrints_[t] = 1;
          ++changed;
        } else {
          // A stale tile is reported once more; only a print that differs counts as a change.
          const bool differs = print != tilePrints_[t];
          if (!differs && !stale) continue;
          tilePrints_[t] = print;
          stalePrints_[t] = 0;
          changed += differs;
          if (differs) {
            diffLeft = std::min(diffLeft, tx), diffRight = std::max(diffRight, tx);
            diffTop = std::min(diffTop, ty), diffBottom = ty;
          }
        }
        left = std::min(left, tx), right = std::max(right, tx);
        top = std::min(top, ty), bottom = ty;
      }
    }
  }
  // Prints that leave the rectangle nearly as large as all the tiles looked at bought nothing
  // either: a full HD spectrum's lines span the surface, while only a third of its tiles change.
  const auto area = [](int l, int r, int t, int b) {
    return std::int64_t(r - l + 1) * (b - t + 1);
  };
  const bool nearlyAll = diffRight >= 0 && area(diffLeft, diffRight, diffTop, diffBottom) * 10 >=
                                               area(allLeft, allRight, allTop, allBottom) * 9;
  if (printing && candidates >= kFewTiles && (changed * 10 >= candidates * 9 || nearlyAll))
    skipPrints_ = kSkippedCalls;
  erasePending_ = false;  // every erased tile was a candidate
  if (right < 0) return {};
  const QRect tiles(QPoint(left << kTileShift, top << kTileShift),
                    QPoint(((right + 1) << kTileShift) - 1, ((bottom + 1) << kTileShift) - 1));
  return tiles.intersected(image_.rect());
}

host::PictureRef RasterSurface::image() const {
  if (image_.isNull()) return host::makeEmptyPicture();
  const QImage& image = qimage();
  std::vector<std::uint32_t> argb(size_t(pixelWidth_) * pixelHeight_);
  for (int y = 0; y < pixelHeight_; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::copy(row, row + pixelWidth_, argb.begin() + int64_t(y) * pixelWidth_);
  }
  return std::make_shared<const host::Picture>(pixelWidth_, pixelHeight_, std::move(argb),
                                               pixelRatio_);
}

void RasterSurface::pset(float x, float y, host::OLE_COLOR colour) {
  if (!drawable_) return;
  const double px = std::floor(deviceX(x)), py = std::floor(deviceY(y));
  // Written so that NaN fails too.
  if (!(px >= 0 && px < pixelWidth_ && py >= 0 && py < pixelHeight_)) return;
  pixels()[int64_t(py) * stride_ + int64_t(px)] = toQRgb(colour);
  mark(int64_t(px), int64_t(py));
}

void RasterSurface::box(float x1, float y1, float x2, float y2, host::OLE_COLOR colour) {
  if (!drawable_) return;
  const double dx1 = deviceX(x1), dy1 = deviceY(y1), dx2 = deviceX(x2), dy2 = deviceY(y2);
  if (!finite(dx1, dy1, dx2, dy2)) return;
  const double left = std::max(std::floor(std::min(dx1, dx2)), 0.0);
  const double right = std::min(std::floor(std::max(dx1, dx2)), double(pixelWidth_ - 1));
  const double top = std::max(std::floor(std::min(dy1, dy2)), 0.0);
  const double bottom = std::min(std::floor(std::max(dy1, dy2)), double(pixelHeight_ - 1));
  if (left > right || top > bottom) return;
  const QRgb rgb = toQRgb(colour);
  QRgb* px = pixels();
  const int l = int(left), r = int(right);
  for (int y = int(top); y <= int(bottom); ++y) {
    std::fill(px + y * stride_ + l, px + y * stride_ + r + 1, rgb);
    markSpan(y, l, r);
  }
}

void RasterSurface::line(float x1, float y1, float x2, float y2, host::OLE_COLOR colour) {
  if (!drawable_) return;
  double dx1 = deviceX(x1), dy1 = deviceY(y1), dx2 = deviceX(x2), dy2 = deviceY(y2);
  if (!finite(dx1, dy1, dx2, dy2)) return;
  if (!clipSegment(dx1, dy1, dx2, dy2, -kLineGuard, pixelWidth_ + kLineGuard, -kLineGuard,
                   pixelHeight_ + kLineGuard))
    return;
  plotLine(int64_t(std::floor(dx1)), int64_t(std::floor(dy1)), int64_t(std::floor(dx2)),
           int64_t(std::floor(dy2)), toQRgb(colour));
}

// The pixel line from (x1, y1) to (x2, y2) steps one pixel along its major axis at a time, from
// the lower end; at step k of n the minor offset is k * minorLength / n rounded half up. So a
// line is the same both ways round, and the closed form gives the exact range of steps inside
// the pixels: only visible steps are taken.
void RasterSurface::plotLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, QRgb rgb) {
  const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
  if (xMajor ? x2 < x1 : y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
  const int64_t major1 = xMajor ? x1 : y1, minor1 = xMajor ? y1 : x1;
  const int64_t n = xMajor ? x2 - x1 : y2 - y1;
  const int64_t minorDelta = xMajor ? y2 - y1 : x2 - x1;
  const int64_t m = std::abs(minorDelta), minorSign = minorDelta < 0 ? -1 : 1;
  const int64_t majorSize = xMajor ? pixelWidth_ : pixelHeight_;
  const int64_t minorSize = xMajor ? pixelHeight_ : pixelWidth_;

  // Steps whose major coordinate is inside.
  int64_t kLo = std::max<int64_t>(0, -major1), kHi = std::min(n, majorSize - 1 - major1);
  // Steps whose minor coordinate is inside; no bound when both ends are inside.
  const int64_t minor2 = minor1 + minorSign * m;
  if (minor1 < 0 || minor1 >= minorSize || minor2 < 0 || minor2 >= minorSize) {
    const int64_t offLo = minorSign > 0 ? -minor1 : minor1 - (minorSize - 1);
    const int64_t offHi = minorSign > 0 ? minorSize - 1 - minor1 : minor1;
    if (m == 0) return;  // a straight line along a row or column outside
    // offset(k) = floor((2km + n) / 2n), so offset(k) >= a exactly when 2km >= 2na - n.
    kLo = std::max(kLo, ceilDiv(2 * n * offLo - n, 2 * m));
    kHi = std::min(kHi, ceilDiv(2 * n * (offHi + 1) - n, 2 * m) - 1);
  }
  if (kLo > kHi) return;

  const int64_t twoN = std::max<int64_t>(2 * n, 1);
  int64_t offset = 0, rest = n;
  if (kLo > 0) {
    const int64_t num = 2 * kLo * m + n;
    offset = floorDiv(num, twoN);
    rest = num - offset * twoN;
  }
  const int64_t major = major1 + kLo, minor = minor1 + minorSign * offset;
  int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
  const int64_t majorX = xMajor ? 1 : 0, majorY = 1 - majorX;
  const int64_t minorX = xMajor ? 0 : minorSign, minorY = xMajor ? minorSign : 0;

  QRgb* p = pixels() + y * stride_ + x;
  if (m == 0 && xMajor) {  // along a row
    std::fill_n(p, kHi - kLo + 1, rgb);
    markSpan(int(y), int(x), int(x + kHi - kLo));
    return;
  }
  if (!xMajor) {
    // One pixel a row, in bands of a tile's height: the band's words and tile flags are found
    // once, and each pixel only picks its tile column.
    const int64_t twoM = 2 * m;
    for (int64_t left = kHi - kLo + 1; left > 0;) {
      const int64_t run = std::min<int64_t>(left, kTile - (y & (kTile - 1)));
      std::uint16_t* const words =
          drawn_.data() + (y >> kTileShift) * tilesX_ * kTile + (y & (kTile - 1));
      const int64_t first = x;
      int64_t last = x;
      for (int64_t i = 0; i < run; ++i) {
        *p = rgb;
        words[(x >> kTileShift) * kTile + i] |= std::uint16_t(1u << (x & (kTile - 1)));
        last = x;
        p += stride_;
        rest += twoM;
        if (rest >= twoN) rest -= twoN, x += minorSign, p += minorSign;
      }
      // x moves one way only: the run's tiles are those from its first column to its last.
      std::uint8_t* const tiles = dirtyTiles_.data() + (y >> kTileShift) * tilesX_;
      std::memset(tiles + (std::min(first, last) >> kTileShift), 1,
                  size_t((std::max(first, last) >> kTileShift) -
                         (std::min(first, last) >> kTileShift) + 1));
      y += run, left -= run;
    }
    return;
  }
  const int64_t majorStep = xMajor ? 1 : stride_,
                minorStep = xMajor ? minorSign * stride_ : minorSign;
  // The drawn_ word of the pixel row within a tile the line is in, and the bits it has set there
  // so far: a line along a row sets many bits of one word, and each word is written once.
  auto wordOf = [this](int64_t wx, int64_t wy) {
    return size_t(tileOf(wx, wy) * kTile + (wy & (kTile - 1)));
  };
  size_t word = wordOf(x, y);
  std::uint16_t bits = 0;
  for (int64_t k = kLo; k <= kHi; ++k) {
    *p = rgb;
    const size_t here = wordOf(x, y);
    if (here != word) {
      drawn_[word] |= bits;
      dirtyTiles_[word >> kTileShift] = 1;
      word = here, bits = 0;
    }
    bits |= std::uint16_t(1u << (x & (kTile - 1)));
    x += majorX, y += majorY, p += majorStep;
    rest += 2 * m;
    if (rest >= twoN) {
      rest -= twoN;
      x += minorX, y += minorY, p += minorStep;
    }
  }
  drawn_[word] |= bits;
  dirtyTiles_[word >> kTileShift] = 1;
}

void RasterSurface::circle(float xc, float yc, float radius, host::OLE_COLOR colour) {
  if (!drawable_) return;
  const double cx = std::floor(deviceX(xc)), cy = std::floor(deviceY(yc));
  const double r = std::floor(std::abs(double(radius) * pixelWidth_ / mapScaleWidth_) + 0.5);
  if (!finite(cx, cy, r, 0)) return;
  if (std::abs(cx) > kCircleLimit || std::abs(cy) > kCircleLimit || r > kCircleLimit) return;
  plotCircle(int64_t(cx), int64_t(cy), int64_t(r), toQRgb(colour));
}

// For each offset x from 0 up to the diagonal, the midpoint rule picks y, the integer nearest
// sqrt(r^2 - x^2) (never a tie), and the eight mirror images of (x, y) are set. Only offsets
// that can reach a visible column or row are visited, so a huge circle costs no more than a
// few passes over the surface's width and height.
void RasterSurface::plotCircle(int64_t cx, int64_t cy, int64_t r, QRgb rgb) {
  const int64_t w = pixelWidth_, h = pixelHeight_;
  if (cx + r < 0 || cx - r >= w || cy + r < 0 || cy - r >= h) return;

  QRgb* px = pixels();
  auto plot = [&](int64_t x, int64_t y) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    px[y * stride_ + x] = rgb;
    mark(x, y);
  };
  if (r == 0) {
    plot(cx, cy);
    return;
  }

  // Offsets x that put cx + x, cx - x in a column or cy + x, cy - x in a row.
  struct Range {
    int64_t lo, hi;
  };
  Range ranges[4] = {{-cx, w - 1 - cx}, {cx - (w - 1), cx}, {-cy, h - 1 - cy}, {cy - (h - 1), cy}};
  std::sort(std::begin(ranges), std::end(ranges),
            [](const Range& a, const Range& b) { return a.lo < b.lo; });

  const int64_t r2 = r * r;
  int64_t next = 0;  // offsets below this are done
  for (const Range& range : ranges) {
    const int64_t hi = std::min(range.hi, r);
    for (int64_t x = std::max(range.lo, next); x <= hi; ++x) {
      const int64_t s4 = 4 * (r2 - x * x);
      auto y = int64_t(std::llround(std::sqrt(double(r2 - x * x))));
      while (y > 0 && (2 * y - 1) * (2 * y - 1) > s4) --y;
      while ((2 * y + 1) * (2 * y + 1) < s4) ++y;
      if (x > y) return;  // past the diagonal; y only falls from here
      plot(cx + x, cy + y), plot(cx - x, cy + y), plot(cx + x, cy - y), plot(cx - x, cy - y);
      plot(cx + y, cy + x), plot(cx - y, cy + x), plot(cx + y, cy - x), plot(cx - y, cy - x);
    }
    next = std::max(next, hi + 1);
  }
}

}  // namespace qthost
