// SPDX-License-Identifier: MIT
// The toolkit's floor for a live visualizer: a bare Qt window that does nothing but fill an image
// (by default the size and place of Demoshell's control; a full HD one with --window 1920x1080
// --picture 1920x1080+0+0), update() the widget showing it every 25 ms and run an empty 20 ms
// timer, the two timer rates of the control. It prints the paints of each second as "frames N", so
// a comparison can divide its CPU time by the frames it drew. With --still the picture never
// changes: the timers tick and nothing is painted, what a program that keeps those two timers costs
// while its picture stands. With --meter the 20 ms timer is not empty: it reads the default
// output's peak level from the sound server the plain way, one peak-detecting record stream run
// by the sound library's own main loop, iterated without waiting on each tick. That is the floor
// of a live visualizer that reads the server's meter: what the library costs a read, whoever
// calls it.
//
//   visu_bench_floor_window [--window WxH] [--picture WxH+X+Y] [--still] [--meter]
#include <pulse/pulseaudio.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The peak of the default output, 50 values a second, each the highest sample since the one
// before; read() takes in what arrived since the last call and returns the highest of it.
class PlainMeter {
 public:
  PlainMeter() : loop_(pa_mainloop_new()) {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Floor meter");
    pa_context_set_state_callback(context_, onContext, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      std::fprintf(stderr, "visu_bench_floor_window: no sound server: %s\n",
                   pa_strerror(pa_context_errno(context_)));
  }
  ~PlainMeter() {
    if (stream_) pa_stream_unref(stream_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }
  PlainMeter(const PlainMeter&) = delete;
  PlainMeter& operator=(const PlainMeter&) = delete;

  float read() {
    peak_ = 0;
    while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
    return peak_;
  }

 private:
  static void onContext(pa_context* c, void* self) {
    auto* m = static_cast<PlainMeter*>(self);
    if (pa_context_get_state(c) != PA_CONTEXT_READY || m->stream_) return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 50, 2};
    m->stream_ = pa_stream_new(c, "Peak meter", &spec, nullptr);
    pa_stream_set_read_callback(m->stream_, onRead, m);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_frame_size(&spec));
    pa_stream_connect_record(m->stream_, nullptr, &attr,
                             pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                               PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND));
  }
  static void onRead(pa_stream* s, size_t, void* self) {
    auto* m = static_cast<PlainMeter*>(self);
    const void* data;
    size_t bytes;
    while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      if (data)
        for (size_t i = 0; i < bytes / sizeof(float); ++i)
          m->peak_ = std::max(m->peak_, static_cast<const float*>(data)[i]);
      pa_stream_drop(s);
    }
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  float peak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Demoshell's window and the place and size of its control, in pixels at 96 dpi.
  int windowW = 531, windowH = 281, w = 107, h = 33, x = 120, y = 24;
  bool still = false, meter = false;
  for (int i = 1; i < argc; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (!std::strcmp(argv[i], "--still")) {
      still = true;
    } else if (!std::strcmp(argv[i], "--meter")) {
      meter = true;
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
  std::unique_ptr<PlainMeter> plain;
  if (meter) plain = std::make_unique<PlainMeter>();
  // What was read is kept, as a visualizer keeps its level for the next frame.
  float level = 0;
  QObject::connect(&poll, &QTimer::timeout, [&plain, &level] {
    if (plain) level = plain->read();
  });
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
