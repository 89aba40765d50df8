// SPDX-License-Identifier: MIT
// Demoshell's window, maximised, on the platform the caller chose (the Wayland test runs it under
// a private Weston, where the compositor answers with the size of the whole output): the window
// must take that size, keep its controls where they were, and live on. A window that keeps its
// own size there is a protocol error, and the compositor ends the connection. Exits 0 when the
// window has stayed maximised for a second; otherwise prints what it saw and exits 1.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "demo/frmMain.h"
#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/qt/ControlWidget.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The control meters the sound server's default output, as in Demoshell.
  const mixer::ScopedMixerDevice sound(0, mixer::createPulseMixerDevice());
  frmMain window;
  window.show();
  const QSize form = window.size();
  const QRect control = window.Visu1->geometry();
  int status = 1;
  bool seen = false;
  QTimer::singleShot(500, &window, [&window] { window.showMaximized(); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &window, [&] {
    if (seen || !(window.windowState() & Qt::WindowMaximized) || window.size() == form) return;
    seen = true;
    std::printf("maximised from %dx%d to %dx%d\n", form.width(), form.height(), window.width(),
                window.height());
    if (window.width() < form.width() || window.height() < form.height()) {
      std::printf("smaller than the form\n");
      app.exit(1);
      return;
    }
    if (window.Visu1->geometry() != control) {
      std::printf("the control moved\n");
      app.exit(1);
      return;
    }
    // Frames go on being committed at the new size; a wrong one ends the connection, and the
    // process with it.
    QTimer::singleShot(1000, &app, [&] {
      status = 0;
      app.quit();
    });
  });
  poll.start(50);
  QTimer::singleShot(10000, &app, [&] {
    if (seen) return;
    std::printf("not maximised within 10 s: %dx%d, state %d\n", window.width(), window.height(),
                int(window.windowState()));
    app.quit();
  });
  app.exec();
  return status;
}
