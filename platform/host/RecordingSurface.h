// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "platform/host/Surface.h"

namespace host {

// A surface that keeps every call with its exact single-precision arguments and colour, so
// tests can compare what a renderer drew in full. It keeps geometry and scale like a real
// surface; it has no pixels.
class RecordingSurface : public Surface {
 public:
  enum class Op {
    Move,
    SetSize,
    SetScaleWidth,
    SetScaleHeight,
    Cls,
    Line,
    Box,
    PSet,
    Circle,
    SetBackColor,
    SetPicture
  };
  // x1..y2 hold the call's arguments in order (twips for Move and SetSize; x, y for PSet;
  // xc, yc, radius for Circle; the scale for SetScale*); colour for the calls that carry one.
  struct Call {
    Op op;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    OLE_COLOR colour = 0;
    PictureRef picture;
    bool operator==(const Call&) const = default;
  };
  static Call call(Op op, float x1 = 0, float y1 = 0, float x2 = 0, float y2 = 0,
                   OLE_COLOR colour = 0, PictureRef picture = nullptr) {
    return Call{op, x1, y1, x2, y2, colour, std::move(picture)};
  }

  explicit RecordingSurface(int twipsPerPixel = 15) : twipsPerPixel_(twipsPerPixel) {}

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // While off, calls change the state but are not kept.
  void setRecording(bool on) { recording_ = on; }

  void move(int leftTwips, int topTwips, int widthTwips, int heightTwips) override;
  void setSize(int widthTwips, int heightTwips) override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  int left() const { return left_; }
  int top() const { return top_; }

  void setScaleWidth(float w) override;
  void setScaleHeight(float h) override;
  float scaleWidth() const override;
  float scaleHeight() const override;

  void cls() override { record(call(Op::Cls)); }
  void line(float x1, float y1, float x2, float y2, OLE_COLOR colour) override {
    record(call(Op::Line, x1, y1, x2, y2, colour));
  }
  void box(float x1, float y1, float x2, float y2, OLE_COLOR colour) override {
    record(call(Op::Box, x1, y1, x2, y2, colour));
  }
  void pset(float x, float y, OLE_COLOR colour) override {
    record(call(Op::PSet, x, y, 0, 0, colour));
  }
  void circle(float xc, float yc, float radius, OLE_COLOR colour) override {
    record(call(Op::Circle, xc, yc, radius, 0, colour));
  }

  void setBackColor(OLE_COLOR colour) override;
  OLE_COLOR backColor() const override { return backColor_; }
  void setPicture(PictureRef picture) override;
  PictureRef picture() const override { return picture_; }
  // A picture of the surface's pixel size filled with its background colour.
  PictureRef image() const override;

 private:
  void record(Call call) {
    if (recording_) calls_.push_back(std::move(call));
  }

  int twipsPerPixel_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  float scaleWidth_ = 0, scaleHeight_ = 0;
  bool userScaleX_ = false, userScaleY_ = false;
  OLE_COLOR backColor_ = 0;
  PictureRef picture_;
  bool recording_ = true;
  std::vector<Call> calls_;
};

}  // namespace host
