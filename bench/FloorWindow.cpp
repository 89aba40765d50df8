// SPDX-License-Identifier: MIT
// The toolkit's floor for a live visualizer: a bare Qt window that does nothing but fill an image
// (by default the size and place of Demoshell's control; a full HD one with --window 1920x1080
// --picture 1920x1080+0+0), update() the widget showing it every 25 ms and run an empty 20 ms
// timer, the two timer rates of the control. It prints the paints of each second as "frames N", so
// a comparison can divide its CPU time by the frames it drew. With --still the picture never
// changes: the timers tick and nothing is painted, what a program that keeps those two timers costs
// while its picture stands.
//
//   visu_bench_floor_window [--window WxH] [--picture WxH+X+Y] [--still]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

class Picture : public QWidget {
 public:
  Picture(QWidget* parent, QSize size) : QWidget(parent), image_(size, QImage::Format_RGB32) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(size);
  }
  void step() {
    if (still_) return;
    image_.fill(QColor::fromRgb(colour_ += 0x010203));
    update();
  }
  int takePaints() { return std::exchange(paints_, 0); }
  void keepStill() { still_ = true; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawImage(QPoint(0, 0), image_);
    ++paints_;
  }

 private:
  QImage image_;
  QRgb colour_ = 0;
  int paints_ = 0;
  bool still_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Demoshell's window and the place and size of its control, in pixels at 96 dpi.
  int windowW = 531, windowH = 281, w = 107, h = 33, x = 120, y = 24;
  bool still = false;
  for (int i = 1; i < argc; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (!std::strcmp(argv[i], "--still")) {
      still = true;
    } else if (!std::strcmp(argv[i], "--window") &&
               std::sscanf(value, "%dx%d", &windowW, &windowH) == 2) {
      ++i;
    } else if (!std::strcmp(argv[i], "--picture") &&
               std::sscanf(value, "%dx%d+%d+%d", &w, &h, &x, &y) == 4) {
      ++i;
    } else {
      std::fprintf(stderr, "visu_bench_floor_window: unknown option or bad value: %s\n", argv[i]);
      return 2;
    }
  }
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Floor");
  window.resize(windowW, windowH);
  Picture picture(&window, QSize(w, h));
  picture.move(x, y);
  if (still) picture.keepStill();

  QTimer frame, poll, report;
  frame.setTimerType(Qt::PreciseTimer);
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frame, &QTimer::timeout, &picture, &Picture::step);
  QObject::connect(&poll, &QTimer::timeout, [] {});
  QObject::connect(&report, &QTimer::timeout, [&picture] {
    std::printf("frames %d\n", picture.takePaints());
    std::fflush(stdout);
  });
  frame.start(25);
  poll.start(20);
  report.start(1000);
  window.show();
  return app.exec();
}
