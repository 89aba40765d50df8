// SPDX-License-Identifier: MIT
#include "platform/host/RecordingSurface.h"

namespace host {

// Stands in for a drawing surface: setters store the new state and then record the call with its
// arguments, while the getters answer from the stored state alone.
void RecordingSurface::move(int leftTwips, int topTwips, int widthTwips, int heightTwips) {
  left_ = leftTwips;
  top_ = topTwips;
  width_ = widthTwips;
  height_ = heightTwips;
  record(call(Op::Move, float(leftTwips), float(topTwips), float(widthTwips), float(heightTwips)));
}

void RecordingSurface::setSize(int widthTwips, int heightTwips) {
  width_ = widthTwips;
  height_ = heightTwips;
  record(call(Op::SetSize, float(widthTwips), float(heightTwips)));
}

void RecordingSurface::setScaleWidth(float w) {
  scaleWidth_ = w;
  userScaleX_ = true;
  record(call(Op::SetScaleWidth, w));
}

void RecordingSurface::setScaleHeight(float h) {
  scaleHeight_ = h;
  userScaleY_ = true;
  record(call(Op::SetScaleHeight, h));
}

float RecordingSurface::scaleWidth() const {
  // Follows the size in pixels until a scale is set; from then on, resizing no longer changes it.
  return userScaleX_ ? scaleWidth_ : float(width_ / twipsPerPixel_);
}

float RecordingSurface::scaleHeight() const {
  return userScaleY_ ? scaleHeight_ : float(height_ / twipsPerPixel_);
}

void RecordingSurface::setBackColor(OLE_COLOR colour) {
  backColor_ = colour;
  record(call(Op::SetBackColor, 0, 0, 0, 0, colour));
}

void RecordingSurface::setPicture(PictureRef picture) {
  // An empty picture is stored as null, but the record keeps what the caller passed.
  picture_ = (picture && !picture->isEmpty()) ? picture : nullptr;
  record(call(Op::SetPicture, 0, 0, 0, 0, 0, std::move(picture)));
}

PictureRef RecordingSurface::image() const {
  // A side shorter than one pixel gives an empty picture.
  int w = width_ / twipsPerPixel_, h = height_ / twipsPerPixel_;
  if (w <= 0 || h <= 0) return makeEmptyPicture();
  // The stored colour has red in its low byte, the picture has blue there, so the two swap:
  // 0x00FF8040 becomes 0xFF4080FF, opaque. The image is this colour throughout, without the
  // picture or recorded calls.
  std::uint32_t argb = 0xFF000000u | ((backColor_ & 0xFF) << 16) | (backColor_ & 0xFF00) |
                       ((backColor_ >> 16) & 0xFF);
  return std::make_shared<const Picture>(w, h, std::vector<std::uint32_t>(size_t(w) * h, argb));
}

}  // namespace host
