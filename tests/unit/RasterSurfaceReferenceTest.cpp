// SPDX-License-Identifier: MIT
// Long random sequences of drawing, clearing, background and size changes on the raster surface,
// against a reference that keeps the documented picture in the plainest way: a background, and
// a colour per pixel drawn since the last clear. The surface must show exactly the reference's
// pixels whenever it is looked at, and takeChanges must cover every pixel that differs from what
// it last handed out.
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/RasterSurface.h"

namespace {

using host::OLE_COLOR;
using qthost::RasterSurface;

QRgb rgbOf(OLE_COLOR c) {
  return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

class Reference {
 public:
  void resize(int w, int h) {
    std::vector<int> drawn(size_t(w) * h, 0);
    std::vector<QRgb> ink(size_t(w) * h, 0);
    for (int y = 0; y < std::min(h, h_); ++y)
      for (int x = 0; x < std::min(w, w_); ++x)
        drawn[size_t(y) * w + x] = drawn_[size_t(y) * w_ + x],
                              ink[size_t(y) * w + x] = ink_[size_t(y) * w_ + x];
    w_ = w, h_ = h;
    drawn_ = std::move(drawn), ink_ = std::move(ink);
  }
  void setBack(OLE_COLOR colour, host::PictureRef picture) {
    colour_ = rgbOf(colour);
    picture_ = std::move(picture);
  }
  void cls() { std::fill(drawn_.begin(), drawn_.end(), 0); }
  void plot(std::int64_t x, std::int64_t y, QRgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    drawn_[size_t(y * w_ + x)] = 1;
    ink_[size_t(y * w_ + x)] = c;
  }
  // The pixel line between the end pixels: one pixel per step along the longer axis from the
  // lower end, the other axis at k * length / steps rounded half up.
  void line(double x1, double y1, double x2, double y2, QRgb c) {
    auto a = std::int64_t(std::floor(x1)), b = std::int64_t(std::floor(y1));
    auto e = std::int64_t(std::floor(x2)), f = std::int64_t(std::floor(y2));
    const bool xMajor = std::abs(e - a) >= std::abs(f - b);
    if (xMajor ? e < a : f < b) std::swap(a, e), std::swap(b, f);
    const std::int64_t n = xMajor ? e - a : f - b, minor = xMajor ? f - b : e - a;
    const std::int64_t m = std::abs(minor), sign = minor < 0 ? -1 : 1;
    for (std::int64_t k = 0; k <= n; ++k) {
      const std::int64_t off = n ? sign * ((2 * k * m + n) / (2 * n)) : 0;
      xMajor ? plot(a + k, b + off, c) : plot(a + off, b + k, c);
    }
  }
  void box(double x1, double y1, double x2, double y2, QRgb c) {
    const auto l = std::int64_t(std::floor(std::min(x1, x2))),
               r = std::int64_t(std::floor(std::max(x1, x2)));
    const auto t = std::int64_t(std::floor(std::min(y1, y2))),
               b = std::int64_t(std::floor(std::max(y1, y2)));
    for (std::int64_t y = t; y <= b; ++y)
      for (std::int64_t x = l; x <= r; ++x) plot(x, y, c);
  }
  // Each offset up to the diagonal with the integer nearest sqrt(r^2 - x^2), mirrored eight ways.
  void circle(double xc, double yc, double radius, QRgb c) {
    const auto cx = std::int64_t(std::floor(xc)), cy = std::int64_t(std::floor(yc));
    const auto r = std::int64_t(std::floor(std::abs(radius) + 0.5));
    for (std::int64_t x = 0;; ++x) {
      std::int64_t y = 0;
      while ((2 * y + 1) * (2 * y + 1) < 4 * (r * r - x * x)) ++y;
      if (x > y) break;
      for (auto [u, v] : {std::pair{x, y}, std::pair{y, x}})
        for (std::int64_t su : {-1, 1})
          for (std::int64_t sv : {-1, 1}) plot(cx + su * u, cy + sv * v, c);
    }
  }
  QRgb at(int x, int y) const {
    if (drawn_[size_t(y) * w_ + x]) return ink_[size_t(y) * w_ + x];
    if (picture_ && x < picture_->width() && y < picture_->height()) {
      const std::uint32_t over = picture_->pixels()[size_t(y) * picture_->width() + x];
      const unsigned a = qAlpha(over);
      auto mix = [a](int s, int d) {
        return int((unsigned(s) * a + unsigned(d) * (255 - a) + 127) / 255);
      };
      return qRgb(mix(qRed(over), qRed(colour_)), mix(qGreen(over), qGreen(colour_)),
                  mix(qBlue(over), qBlue(colour_)));
    }
    return colour_;
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_ = 0, h_ = 0;
  std::vector<int> drawn_;
  std::vector<QRgb> ink_;
  QRgb colour_ = 0xFF000000;
  host::PictureRef picture_;
};

struct Sequence {
  int w, h;
  unsigned seed;
};

class RasterSurfaceReference : public ::testing::TestWithParam<Sequence> {};

TEST_P(RasterSurfaceReference, ShowsWhatTheReferenceDrawsAndReportsEveryChange) {
  const Sequence run = GetParam();
  std::mt19937 random(run.seed);
  auto below = [&random](int n) { return int(random() % unsigned(n)); };
  // A few colours, the background's among them, so drawing often repeats what is there.
  const OLE_COLOR colours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF8000, 0x123456, 0xFFFFFF};
  auto colour = [&] { return colours[below(6)]; };
  // Coordinates in quarter pixels, from a little outside the surface to a little beyond it.
  auto coord = [&](int size) { return float(below((size + 40) * 4) - 80) / 4; };

  RasterSurface s;
  Reference ref;
  int w = run.w, h = run.h;
  s.move(0, 0, w * 15, h * 15);
  ref.resize(w, h);
  s.takeChanges();
  std::vector<QRgb> shown(size_t(w) * h, ref.at(0, 0));  // what takeChanges last handed out
  int shownW = w, shownH = h;
  OLE_COLOR back = 0;
  host::PictureRef picture;

  auto expectSame = [&](int step) {
    const QImage& image = s.qimage();
    ASSERT_EQ(image.width(), ref.width());
    ASSERT_EQ(image.height(), ref.height());
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x)
        ASSERT_EQ(image.pixel(x, y), ref.at(x, y)) << "step " << step << " at " << x << "," << y;
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const int op = below(100);
    if (op < 35) {
      const float x1 = coord(w), y1 = coord(h), x2 = coord(w), y2 = coord(h);
      const OLE_COLOR c = colour();
      s.line(x1, y1, x2, y2, c);
      ref.line(x1, y1, x2, y2, rgbOf(c));
    } else if (op < 42) {  // straight along a row or a column
      const bool row = op % 2;
      const float a = coord(row ? w : h), b = coord(row ? w : h), at = coord(row ? h : w);
      const OLE_COLOR c = colour();
      if (row) {
        s.line(a, at, b, at, c), ref.line(a, at, b, at, rgbOf(c));
      } else {
        s.line(at, a, at, b, c), ref.line(at, a, at, b, rgbOf(c));
      }
    } else if (op < 50) {
      const float x = coord(w), y = coord(h);
      const float x2 = op == 49 ? x + float(w) : x + float(below(30)),
                  y2 = op == 49 ? y + float(h) : y + float(below(30));
      const OLE_COLOR c = colour();
      s.box(x, y, x2, y2, c);
      ref.box(x, y, x2, y2, rgbOf(c));
    } else if (op < 60) {
      const float x = coord(w), y = coord(h);
      const OLE_COLOR c = colour();
      s.pset(x, y, c);
      ref.box(x, y, x, y, rgbOf(c));
    } else if (op < 64) {
      const float x = coord(w), y = coord(h), r = float(below(160)) / 4;
      const OLE_COLOR c = colour();
      s.circle(x, y, r, c);
      ref.circle(x, y, r, rgbOf(c));
    } else if (op < 76) {
      s.cls();
      ref.cls();
    } else if (op < 88) {
      const QRect changed = s.takeChanges();
      if (shownW != w || shownH != h) {
        EXPECT_TRUE(changed.contains(QRect(0, 0, std::max(w, shownW), std::max(h, shownH))));
        shown.assign(size_t(w) * h, 0);
      } else {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (shown[size_t(y) * w + x] != ref.at(x, y)) {
              ASSERT_TRUE(changed.contains(x, y)) << "step " << step << " at " << x << "," << y;
            }
      }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shown[size_t(y) * w + x] = ref.at(x, y);
      shownW = w, shownH = h;
      expectSame(step);
    } else if (op < 93) {
      expectSame(step);
    } else if (op < 96) {
      back = colour();
      s.setBackColor(back);
      ref.setBack(back, picture);
    } else if (op < 98) {
      if (below(3) == 0) {
        picture = nullptr;
      } else {
        const int pw = 1 + below(w + 20), ph = 1 + below(h + 20);
        std::vector<std::uint32_t> argb(size_t(pw) * ph);
        for (std::uint32_t& p : argb)
          p = std::uint32_t(random()) & (below(2) ? 0xFFFFFFFFu : 0x80FFFFFFu);
        picture = std::make_shared<const host::Picture>(pw, ph, std::move(argb));
      }
      s.setPicture(picture);
      ref.setBack(back, picture);
    } else if (op < 99 && below(4) == 0) {
      w = std::max(1, run.w + below(41) - 20), h = std::max(1, run.h + below(41) - 20);
      s.setSize(w * 15, h * 15);
      ref.resize(w, h);
    }
  }
  expectSame(-1);
}

INSTANTIATE_TEST_SUITE_P(Runs, RasterSurfaceReference,
                         // Small ones print every tile; the large ones (over 64 tiles) also skip
                         // the prints while their frames change nearly every tile they touch.
                         ::testing::Values(Sequence{70, 45, 1}, Sequence{70, 45, 2},
                                           Sequence{37, 20, 3}, Sequence{300, 170, 4},
                                           Sequence{300, 170, 5}),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           const Sequence& q = info.param;
                           return std::to_string(q.w) + "x" + std::to_string(q.h) + "_" +
                                  std::to_string(q.seed);
                         });

}  // namespace
