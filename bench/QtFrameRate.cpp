// SPDX-License-Identifier: MIT
// Runs the registered control in the Qt host at several frame intervals and prints, for each,
// the frames it reports per second against 1000 / RefreshSpeed and the CPU time the whole
// process spends per second of wall time and per frame. The control has its default settings,
// the demo's size (1500 by 500 twips, or --size in pixels) and a scripted sound level that moves
// on every poll, or with --live the sound server's (the default output's peak meter). With
// --print-fps it runs at the first speed until it is ended and prints each FramesPerSecond
// report as "frames N", so a script can set its CPU time from /proc beside other programs'.
//
//   visu_bench_qt_frame_rate [--seconds N] [--speeds 1,5,10,25,50] [--size WxH] [--live]
//                            [--print-fps]
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/mixer/ScriptedMixerDevice.h"
#include "platform/qt/ControlWidget.h"

namespace {

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<int> parseSpeeds(const std::string& list) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma - start);
    if (!item.empty()) out.push_back(std::atoi(item.c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

struct Row {
  int speed;
  double reported;  // mean frames per second over the measured reports
  double cpuPercent;
};

// Measures `seconds` whole reports, from the end of one report period to the end of another,
// so frames, CPU time and wall time cover the same span.
Row measure(qthost::ControlWidget& widget, int speed, int seconds) {
  widget.dispatch().putByName("RefreshSpeed", host::Variant(std::int32_t(speed)));
  QEventLoop loop;
  int reports = -1;  // the first report after the change counts frames of both intervals
  long frames = 0;
  double cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0;
  auto connection =
      QObject::connect(&widget, &qthost::ControlWidget::framesPerSecond, [&](int fps) {
        ++reports;
        if (reports == 0) {
          cpu0 = processCpuSeconds();
          wall0 = wallSeconds();
          return;
        }
        frames += fps;
        if (reports == seconds) {
          cpu1 = processCpuSeconds();
          wall1 = wallSeconds();
          loop.quit();
        }
      });
  QTimer::singleShot((seconds + 5) * 1000, &loop, [&] {
    std::fprintf(stderr, "visu_bench_qt_frame_rate: no FramesPerSecond reports arrived\n");
    loop.exit(1);
  });
  const int failed = loop.exec();
  QObject::disconnect(connection);
  if (failed) std::exit(1);
  return {speed, double(frames) / seconds, 100.0 * (cpu1 - cpu0) / (wall1 - wall0)};
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  std::vector<int> speeds = {1, 5, 10, 25, 50};
  int widthTwips = 1500, heightTwips = 500;
  bool live = false, printFps = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--live" || option == "--print-fps") {
      (option == "--live" ? live : printFps) = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (option == "--seconds")
      seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--speeds")
      speeds = parseSpeeds(argv[i + 1]);
    else if (int w = 0, h = 0; option == "--size" && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2)
      widthTwips = w * 15, heightTwips = h * 15;
    ++i;
  }

  std::string folder = (std::filesystem::temp_directory_path() / "visu-qt-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("visu_bench_qt_frame_rate: cannot make a private folder");
    return 1;
  }
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  host::Registry::setPath(folder + "/registry");
  int result = 0;
  try {
    if (host::ComponentLibrary::open(VISU_LIBRARY_PATH)->registerServer() != host::S_OK)
      throw host::ComponentError(std::string(VISU_LIBRARY_PATH) + " could not be registered.");

    std::shared_ptr<mixer::MixerDevice> device;
    if (live) {
      device = mixer::createPulseMixerDevice();
    } else {
      auto scripted = mixer::ScriptedMixerDevice::create();
      std::vector<std::int32_t> readings;
      for (int i = 0; i < 100000; ++i) readings.push_back((i * 7919) % 32768);
      scripted->setReadings(readings);
      device = scripted;
    }
    mixer::ScopedMixerDevice installed(0, device);

    qthost::ControlWidget widget("Visualization.Visu");
    widget.setPlacementTwips(0, 0, widthTwips, heightTwips);
    widget.show();

    if (printFps && !speeds.empty()) {
      widget.dispatch().putByName("RefreshSpeed", host::Variant(std::int32_t(speeds.front())));
      QObject::connect(&widget, &qthost::ControlWidget::framesPerSecond, [](int fps) {
        std::printf("frames %d\n", fps);
        std::fflush(stdout);
      });
      result = app.exec();
    } else {
      std::printf(
          "Qt host (%s), control of %d x %d twips (%d x %d pixels), %s level, %d s per speed\n",
          qPrintable(QGuiApplication::platformName()), widthTwips, heightTwips, widget.width(),
          widget.height(), live ? "live" : "scripted", seconds);
      std::printf("%13s %10s %10s %7s %14s %12s\n", "RefreshSpeed", "expected", "reported", "ratio",
                  "CPU % of core", "us/frame");
      std::vector<Row> rows;
      for (int speed : speeds) {
        const Row row = measure(widget, speed, seconds);
        rows.push_back(row);
        const double expected = 1000.0 / speed;
        std::printf("%10d ms %10.1f %10.1f %7.3f %14.2f %12.0f\n", speed, expected, row.reported,
                    row.reported / expected, row.cpuPercent, row.cpuPercent * 1e4 / row.reported);
        std::fflush(stdout);
      }
      for (const Row& row : rows) {
        const double ratio = row.reported * row.speed / 1000.0;
        const double goal = row.speed >= 5 ? 0.98 : 0.9;
        std::printf("goal: ratio at %d ms >= %.2f: %s\n", row.speed, goal,
                    ratio >= goal ? "met" : "NOT met");
        if (row.speed == 25)
          std::printf("goal: CPU at the default 25 ms <= 1 %%: %s\n",
                      row.cpuPercent <= 1.0 ? "met" : "NOT met");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "visu_bench_qt_frame_rate: %s\n", e.what());
    result = 1;
  }
  host::Registry::setPath("");
  std::filesystem::remove_all(folder);
  return result;
}
