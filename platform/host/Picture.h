// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace host {

// A picture object of the host. An empty picture holds no image; it is still a picture, which
// is not the same as having no picture at all (a null PictureRef).
class Picture {
 public:
  Picture() = default;
  // pixelRatio: the picture's pixels to one pixel of the screen it was made for, as a drawing
  // surface at a device pixel ratio of 2 makes its pictures with two pixels a screen pixel.
  Picture(int width, int height, std::vector<std::uint32_t> argb, double pixelRatio = 1)
      : width_(width), height_(height), pixelRatio_(pixelRatio), pixels_(std::move(argb)) {}

  bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Pixels row by row, top row first, as 0xAARRGGBB.
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  double pixelRatio() const { return pixelRatio_; }

 private:
  int width_ = 0;
  int height_ = 0;
  double pixelRatio_ = 1;
  std::vector<std::uint32_t> pixels_;
};

using PictureRef = std::shared_ptr<const Picture>;

inline PictureRef makeEmptyPicture() {
  return std::make_shared<const Picture>();
}

}  // namespace host
