// SPDX-License-Identifier: MIT
// Demoshell: one Visu in a window, to try its looks while music plays.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmapCache>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "control/BandSource.h"
#include "control/spectrum/SampleSpectrum.h"
#include "demo/CaptionFont.h"
#include "demo/CommandLine.h"
#include "demo/frmMain.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"
#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/PlayWatch.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/PropertiesMenu.h"

namespace {

// What the window says while the control reads no level: the cause, and that it waits.
frmMain::SoundStatus soundStatus(const mixer::PulseMixerDevice& device) {
  QString brief;
  switch (device.trouble()) {
    case mixer::Trouble::None:
      return {};
    case mixer::Trouble::NoServer:
      brief = "No sound server answers yet. The level comes when one does.";
      break;
    case mixer::Trouble::ServerLost:
      brief = "The sound server went away. The level comes back when it answers again.";
      break;
    case mixer::Trouble::ServerMute:
      brief = "The sound server does not answer. Waiting for it.";
      break;
    case mixer::Trouble::NoOutput:
      break;  // its own words name no address, and are short
  }
  const QString full = QString::fromStdString(device.problem());
  if (brief.isEmpty())
    brief = full.left(1).toUpper() + full.mid(1) + ". The level comes when it is there.";
  return {brief, full.left(1).toUpper() + full.mid(1) + '.'};
}

// An installed Demoshell started from the desktop's menu before its user ever ran
// "visu register": it records the library installed beside it in this user's registry, as
// visu register would, and says whether it did. Nothing happens in the build tree, where no
// library lies beside the program, nor when the registry already names the control.
bool registerInstalledLibrary() {
  try {
    if (host::Registry::load().find("Visualization.Visu")) return false;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    const std::filesystem::path library =
        (self.parent_path() / VISU_INSTALLED_LIBRARY).lexically_normal();
    if (!std::filesystem::exists(library, ec)) return false;
    return host::ComponentLibrary::open(library.string())->registerServer() == host::S_OK;
  } catch (const std::exception&) {
    return false;
  }
}

// A line of --print-fps with the CLOCK_MONOTONIC time in nanoseconds.
void printStamped(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version are text only: they must answer where no display is.
  if (asksOnlyForText(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
  // On X the window's few repainted pixels go to the server inside the request. Through shared
  // memory, Qt waits for the server to finish reading the previous frame before it paints the
  // same place again: a round trip, and a wakeup of the X event thread, every frame. A value
  // already in the environment stays as it is.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  app.setApplicationName("Demoshell");
  app.setApplicationVersion(VISU_VERSION);
  // The application id: desktops match the window to its launcher and icon by it.
  app.setDesktopFileName("io.github.visualization.Demoshell");
  app.setWindowIcon(QIcon::fromTheme("io.github.visualization.Demoshell",
                                     QIcon(":/icons/io.github.visualization.Demoshell.svg")));
  const DemoOptions options = parseDemoOptions(app);
  captions::loadDesignFace();
  // The level comes from the sound server's default output, and with the spectrum its samples
  // too, recorded beside the meter into the window the spectrum reads at each poll.
  spectrum::SampleSpectrum bands;
  std::shared_ptr<mixer::SampleWindow> samples;
  if (options.spectrum) {
    samples = spectrum::SampleSpectrum::makeWindow();
    samples->want(true);
    bands.listen(samples);
    bands.setAutoSensitivity(options.autoSensitivity);
  }
  const std::shared_ptr<mixer::PulseMixerDevice> pulse =
      mixer::createPulseMixerDevice({.source = options.source, .samples = samples});
  mixer::ScopedMixerDevice sound(0, pulse);
  for (bool registered = false;; registered = true) {
    try {
      frmMain window;
      // Through the slot the control hands out, before its first poll; it ends with the window,
      // before the spectrum does.
      if (options.spectrum)
        if (auto* slot =
                static_cast<BandSource**>(window.Visu1->object().queryInterface(kBandSourceSlotId)))
          *slot = &bands;
      window.watchSound([&pulse] { return soundStatus(*pulse); });
      // Asleep once the source has played nothing for a moment (the bars fall to silence
      // first), awake at the server's event of a stream that starts. The watch calls from its
      // own thread, so its word reaches the window through a queued call.
      QTimer settle;
      settle.setSingleShot(true);
      // Asleep right after a frame-rate report, so the first one after the wake counts the
      // frames of that second alone.
      bool sleepAtReport = false;
      QObject::connect(&settle, &QTimer::timeout, &window, [&] { sleepAtReport = true; });
      QObject::connect(window.Visu1, &qthost::ControlWidget::framesPerSecond, &window, [&] {
        if (!std::exchange(sleepAtReport, false)) return;
        window.setAsleep(true);
        pulse->setAsleep(true);  // the meter's stream lets the output suspend
        // Qt's pixmap cache keeps the buttons' pictures with a timer that looks at them again
        // 30 s later; emptied, it has no timer, and nothing of the window wakes while it sleeps.
        QPixmapCache::clear();
      });
      std::unique_ptr<mixer::PlayWatch> idle;
      if (options.sleepWhenIdle)
        idle = mixer::watchPlaying({.source = options.source}, [&](mixer::Playing playing) {
          QMetaObject::invokeMethod(
              &window,
              [&window, &settle, &sleepAtReport, &pulse, playing] {
                if (playing == mixer::Playing::No) {
                  if (!settle.isActive()) settle.start(2000);
                  return;
                }
                settle.stop();
                sleepAtReport = false;
                pulse->setAsleep(false);  // listening before the control's first poll
                window.setAsleep(false);
              },
              Qt::QueuedConnection);
        });
      // Every change of the frame-rate label on standard output, for checks from outside; and,
      // with the CLOCK_MONOTONIC time in nanoseconds, when the control fell asleep and its first
      // changed frame after a wake.
      bool slept = false;
      if (options.printFps) {
        QObject::connect(window.Visu1, &qthost::ControlWidget::framesPerSecond, &app, [&] {
          std::printf("lblFps %s\n", window.lblFps->text().toUtf8().constData());
          if (!slept && window.Visu1->site().asleep()) {
            slept = true;
            printStamped("asleep");
          }
          std::fflush(stdout);
        });
        QObject::connect(&window.Visu1->site(), &qthost::QtControlSite::visiblePixelsChanged, &app,
                         [&] {
                           if (!slept || window.Visu1->site().asleep()) return;
                           slept = false;
                           printStamped("changed");
                           std::fflush(stdout);
                         });
      }
      window.show();
      if (options.properties)
        QTimer::singleShot(0, &window,
                           [&window] { qthost::PropertiesMenu::openFrame(window.Visu1); });
      return app.exec();
    } catch (const host::ComponentError& e) {
      if (!registered && registerInstalledLibrary()) continue;
      QMessageBox::critical(nullptr, "Visualization Demoshell",
                            QString::fromStdString(std::string(e.what()) +
                                                   "\n\nRegister the control library with:\n"
                                                   "  visu register /path/to/libVisualization.so"));
      return 1;
    }
  }
}
