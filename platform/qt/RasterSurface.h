// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

#include "platform/host/Surface.h"

namespace qthost {

// A drawing surface with real pixels: an opaque QImage (Format_RGB32) drawn by a small
// rasterizer of its own, without antialiasing.
//
// Geometry. Placement and size are in twips; the pixel size is the twips divided by
// twipsPerPixel, rounded to the nearest whole pixel and limited to 0..kMaxPixels on each side.
// Until a scale is set, one logical unit is one pixel; once set, scaleWidth() and scaleHeight()
// stay when the surface is resized, each axis stretched on its own. The origin is the top-left
// corner and y grows downwards.
//
// Device pixels. The image holds the pixel size times the device pixel ratio of the screen it
// is shown on, rounded to whole pixels and limited to kMaxPixels (the QImage carries the ratio),
// and everything below is drawn in those device pixels: at a ratio of 2 a line is one device
// pixel wide, not two. pixelWidth() and pixelHeight() are the image's size. A ratio of 1, the
// default, makes device pixels the pixels.
//
// Pixel mapping. The logical point (x, y) lies in the pixel with column
// floor(x * pixelWidth / scaleWidth) and row floor(y * pixelHeight / scaleHeight), computed in
// double precision, so a point whose exact image is a whole number lands in that pixel. Hence
// x = 0 is the first column, x = scaleWidth is just right of the last one, and the bottom edge
// y = scaleHeight falls just below the last row: a line drawn there is not seen. A negative
// scale mirrors its axis; a zero or non-finite scale, or a surface without pixels, draws
// nothing. Whatever falls outside the pixels is clipped; a call with a NaN or infinite
// argument draws nothing.
//
// Drawing. Every call overwrites whole pixels with its colour, which is resolved at the call
// (qthost::toQRgb: 0x00BBGGRR, or a system colour). line() draws the pixel line between the
// pixels of its two end points, both included, the same pixels whichever end comes first; on
// the surface it draws exactly what it would draw on a larger one. Only an end point more than
// 2^29 pixels outside is first cut back to that distance in double precision, which can move
// the visible pixels of such a line. box() fills every pixel from the corner pixel of one
// point to that of the other, edges included. pset() sets one pixel. circle() draws a
// one-pixel outline, round in pixels whatever the two scales: its pixel radius is
// |radius * pixelWidth / scaleWidth| rounded half up, around the pixel of (xc, yc), with the
// midpoint rule (each octant's pixel is the one nearest the true circle). A pixel radius of 0
// sets the centre pixel alone. A circle whose centre or pixel radius lies beyond 2^28 pixels
// draws nothing.
//
// Background. The background colour, with the background picture over it (at its own size
// from the top-left corner, clipped, its alpha blended over the colour), lies under all drawing.
// A picture's own size is its pixels divided by its pixel ratio: a picture made at ratio 1 is
// stretched by whole device pixels, one the surface made at its own ratio is copied pixel for
// pixel.
// cls() erases all drawing, so only the background shows. Setting the background colour or
// picture does not erase: pixels drawn since the last cls() stay, all others show the new
// background. A system colour as background colour is resolved whenever the background is
// composed: when the colour or the picture is set and when the pixel size changes. A change of
// pixel size keeps the drawn pixels that still fit.
//
// Cost. Drawing calls and cls() allocate nothing while the size stays and qimage() is not held
// in a copy. cls() only notes which pixels were drawn: those the next frame does not draw again
// get the composed background back when the pixels are next looked at (takeChanges(), qimage(),
// image()), in the same pass over each tile that tells its changes, so a frame costs in
// proportion to what it and the last one drew, at most one pass over the image. Setting the
// background costs a pass over all pixels.
class RasterSurface : public host::Surface {
 public:
  static constexpr int kMaxPixels = 32767;

  // A twipsPerPixel that is not a positive finite number is taken as 15 (96 dpi), a
  // devicePixelRatio that is not one as 1.
  explicit RasterSurface(double twipsPerPixel = 15, double devicePixelRatio = 1);
  // Not copied: a copy would share the pixels and the pointer it writes them through.
  RasterSurface(const RasterSurface&) = delete;
  RasterSurface& operator=(const RasterSurface&) = delete;

  void move(int leftTwips, int topTwips, int widthTwips, int heightTwips) override;
  void setSize(int widthTwips, int heightTwips) override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  int left() const { return left_; }
  int top() const { return top_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  double twipsPerPixel() const { return twipsPerPixel_; }
  double devicePixelRatio() const { return pixelRatio_; }

  void setScaleWidth(float w) override;
  void setScaleHeight(float h) override;
  float scaleWidth() const override;
  float scaleHeight() const override;

  void cls() override;
  void line(float x1, float y1, float x2, float y2, host::OLE_COLOR colour) override;
  void box(float x1, float y1, float x2, float y2, host::OLE_COLOR colour) override;
  void pset(float x, float y, host::OLE_COLOR colour) override;
  void circle(float xc, float yc, float radius, host::OLE_COLOR colour) override;

  void setBackColor(host::OLE_COLOR colour) override;
  host::OLE_COLOR backColor() const override { return backColor_; }
  // A null or empty picture clears it; picture() is then null.
  void setPicture(host::PictureRef picture) override;
  host::PictureRef picture() const override { return picture_; }
  // A copy of what the surface shows, opaque 0xFFRRGGBB device pixels with the surface's
  // device pixel ratio; an empty picture when the surface has no pixels.
  host::PictureRef image() const override;

  // What the surface shows; a null image when it has no pixels. Holding a copy makes the next
  // drawing call copy the pixels once, as QImage shares them until written.
  const QImage& qimage() const {
    // The image is logically const: this only carries out the erasing cls() put off.
    if (erasePending_) const_cast<RasterSurface*>(this)->eraseUndrawn();
    writable_ = nullptr;  // the caller may keep a copy that shares the pixels
    return image_;
  }

  // The smallest rectangle, in pixels, holding every pixel that may differ from what the
  // surface showed when this was last called (empty when nothing did). Only tiles written since
  // are looked at: each is told apart from its last state by a 64-bit fingerprint of its
  // pixels, position by position, so a frame costs one read of what it drew and keeps no copy
  // of the image. Any change of one pixel in a tile is always seen; two or more changes that
  // leave the fingerprint as it was (a chance near 2^-64) go unseen until the tile changes
  // again. On a large surface whose frames change nearly every tile they write, or whose
  // changed tiles span nearly the rectangle of all the tiles written, the prints are taken on
  // one call in eight and the other calls report every tile written: the rectangle may then
  // hold pixels that did not change, never miss one that did. After a change of size the
  // rectangle covers both sizes. Allocates nothing while the size stays.
  QRect takeChanges();

 private:
  void setTwipsSize(int widthTwips, int heightTwips);
  void resizePixels(int w, int h);
  void updateMapping();
  void composeBackground();
  void composePicture(QRgb back);
  void showBackgroundUnderDrawing();
  // Puts the background back into the pixels cls() erased that were not drawn since.
  void eraseUndrawn();
  std::uint64_t settleTile(QRgb* px, int tx, int ty, bool print);

  double deviceX(float x) const { return double(x) * pixelWidth_ / mapScaleWidth_; }
  double deviceY(float y) const { return double(y) * pixelHeight_ / mapScaleHeight_; }
  // The pixels to write to. Only qimage() hands the image out, and a copy kept from it shares
  // them, so the detaching QImage::bits() is asked once after each hand-out or new image, not
  // on every drawing call.
  QRgb* pixels() {
    if (!writable_) writable_ = reinterpret_cast<QRgb*>(image_.bits());
    return writable_;
  }
  std::int64_t tileOf(std::int64_t x, std::int64_t y) const {
    return (y >> kTileShift) * tilesX_ + (x >> kTileShift);
  }
  bool isDrawn(std::int64_t x, std::int64_t y) const {
    return (drawn_[size_t(tileOf(x, y) * kTile + (y & (kTile - 1)))] >> (x & (kTile - 1))) & 1;
  }
  void mark(std::int64_t x, std::int64_t y) {
    const std::int64_t t = tileOf(x, y);
    drawn_[size_t(t * kTile + (y & (kTile - 1)))] |= std::uint16_t(1u << (x & (kTile - 1)));
    dirtyTiles_[size_t(t)] = 1;
  }
  void markSpan(int y, int x0, int x1);  // pixels x0..x1 of row y
  void plotLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, QRgb rgb);
  void plotCircle(std::int64_t cx, std::int64_t cy, std::int64_t r, QRgb rgb);

  double twipsPerPixel_;
  double pixelRatio_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int logicalWidth_ = 0, logicalHeight_ = 0;  // the pixel size before the device pixel ratio
  float scaleWidth_ = 0, scaleHeight_ = 0;
  bool userScaleX_ = false, userScaleY_ = false;
  host::OLE_COLOR backColor_ = 0;
  host::PictureRef picture_;

  int pixelWidth_ = 0, pixelHeight_ = 0;
  std::int64_t stride_ = 0;  // pixels per image row
  double mapScaleWidth_ = 1, mapScaleHeight_ = 1;
  bool drawable_ = false;

  QImage image_;
  mutable QRgb* writable_ = nullptr;  // image_.bits() while nothing else may share them
  // The composed background, row for row like image_; with no picture it is plainBack_ alone.
  std::vector<QRgb> background_;
  QRgb plainBack_ = 0;
  // Each tile's fingerprint of the background alone.
  std::vector<std::uint64_t> backPrints_;
  // The image is cut into tiles of kTile by kTile pixels. dirtyTiles_ holds a flag (0 or 1) per
  // tile, row by row: drawn into since the last cls(). drawn_ holds a word per pixel row and
  // tile column with a bit per pixel drawn since the last cls(); every other pixel shows the
  // background, or is marked in erased_. While nothing erased is pending, cls() swaps drawn_
  // with erased_ (and the two tile flags), which then stand cleared; otherwise it moves only the
  // words of flagged tiles into erased_. A bit per pixel keeps the mask in the cache beside a
  // full HD image, where a counter per pixel would not fit.
  static constexpr int kTileShift = 4, kTile = 1 << kTileShift;
  std::vector<std::uint8_t> dirtyTiles_;
  // A flag per tile whose pixels may differ from what takeChanges last handed out, beside the
  // tiles drawn into since the last cls() (dirtyTiles_) and those still to be erased
  // (erasedTiles_): tiles erased since without takeChanges, or all of them after a change of
  // background or size.
  std::vector<std::uint8_t> changedTiles_;
  // Each tile's fingerprint when takeChanges last looked at it, and the size it saw then.
  std::vector<std::uint64_t> tilePrints_;
  int printedWidth_ = 0, printedHeight_ = 0;
  // While frames keep changing nearly every tile they touch, fingerprints are skipped for a few
  // calls: the touched tiles are reported as they are, and their prints are made stale, so the
  // next call that takes prints again reports them once more.
  std::vector<std::uint8_t> stalePrints_;
  int skipPrints_ = 0;
  // The fingerprint of tile (tx, ty) of px, an image laid out like image_.
  std::uint64_t tilePrint(const QRgb* px, int tx, int ty) const;
  std::vector<std::uint16_t> drawn_;
  // Like drawn_, the pixels drawn before the last cls() that still show that drawing where they
  // are not drawn again; erasedTiles_ flags the tiles that have any, erasePending_ any tile.
  std::vector<std::uint16_t> erased_;
  std::vector<std::uint8_t> erasedTiles_;
  bool erasePending_ = false;
  int tilesX_ = 0, tilesY_ = 0;
};

}  // namespace qthost
