// SPDX-License-Identifier: MIT
// A window with the typed widget as a program embeds it, sleepWhenIdle as it comes, for
// bench/compare.sh's asleep figures. It prints, each with the CLOCK_MONOTONIC time in
// nanoseconds: "asleep T" when the widget falls asleep, "awake T" when it wakes, and
// "changed T" at the first frame after a wake that differs from the picture it slept on.
// Nothing of its own runs in between: it only answers the widget's signals.
#include <visualization/VisuWidget.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <ctime>

namespace {

void say(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  visualization::VisuWidget visu;
  visu.setVisualizationType(visualization::VisualizationType::Bar);
  visu.resize(400, 150);
  QImage slept;
  bool waiting = false;  // for the first changed frame since the wake
  QObject::connect(&visu, &visualization::VisuWidget::asleepChanged, &app, [&] {
    if (visu.isAsleep()) {
      slept = visu.frame();
      waiting = false;
      say("asleep");
    } else {
      waiting = true;
      say("awake");
    }
  });
  QObject::connect(&visu, &visualization::VisuWidget::frameDrawn, &app, [&] {
    if (!waiting || visu.frame() == slept) return;
    waiting = false;
    say("changed");
  });
  visu.show();
  return app.exec();
}
