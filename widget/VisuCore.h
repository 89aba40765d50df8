// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "control/BandSource.h"
#include "control/interface/VisuProperties.h"
#include "control/spectrum/SampleSpectrum.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/PropertyBag.h"
#include "platform/mixer/PlayWatch.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/mixer/PushedMixerDevice.h"
#include "platform/qt/QtControlSite.h"

namespace visualization {

// Creates the control of this library on a site, without a registry. It has seen no lifecycle
// event yet. Throws host::ComponentError when it cannot be made.
std::unique_ptr<host::ControlInstance> createVisu(host::ControlSite& site);

// Where a visualizer front (the widget, the QML item) puts the control: the front owns the site
// and raises the lifecycle events on it.
class VisuFront {
 public:
  // Retires the control embedded so far (Terminate comes at once, or once its own calls have
  // returned) and hands out a new, empty site.
  virtual qthost::QtControlSite& freshSite() = 0;
  // Embeds a control made on the site freshSite() returned last: Initialize, then
  // ReadProperties with the bag or else InitProperties, then Resize and Show. Throws what those
  // events throw, and then holds no control.
  virtual void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) = 0;
  // The embedded control, or null.
  virtual host::ControlObject* object() const = 0;

 protected:
  ~VisuFront() = default;
};

// The signals of a front, as VisuCore raises them: each entry emits one signal of the owner
// it is given, through a pointer to the member (see visuSignalsOf in TypedAccessors.h).
struct VisuSignals {
  using Plain = void (*)(QObject& owner);
  std::array<Plain, kPropertyCount> notify;  // the NOTIFY signal of each property
  Plain sinkChanged, sourceChanged, latencyChanged, bandsChanged, autoSensitivityChanged, clicked,
      doubleClicked, frameDrawn;
  Plain sleepWhenIdleChanged, asleepChanged;
  void (*framesPerSecond)(QObject& owner, int fps);
  void (*errorOccurred)(QObject& owner, const QString& message);
};

// What the fronts share: the typed properties over the control's dispatch, their NOTIFY
// signals, the sound output the control reads, persistence to property-bag files and error
// reports. It emits the owner's own signals, so every front declares them once, in its own
// class.
//
// Re-entrancy. A slot connected to any of those signals may call any method of the front,
// destroy it with deleteLater(), hide it or re-parent it. The NOTIFY signals of a property set
// through the front come once the control's setter has returned; a new control (setSink,
// loadProperties) is made at once, while the one it replaces ends once its own calls have
// returned; what a slot asks while a control starts (its messages come from inside its
// Initialize) is done once it is up; and nothing here touches itself after a signal that may
// have destroyed it.
class VisuCore : public QObject {
  Q_OBJECT

 public:
  VisuCore(QObject& owner, VisuFront& front, const VisuSignals& emits);

  // Creates the first control, on the source VISU_SOURCE names, else on the output VISU_SINK
  // names, else on the default output.
  void start();

  std::int32_t longValue(VisuProperty p) const;
  bool booleanValue(VisuProperty p) const;
  QColor colourValue(VisuProperty p) const;
  QImage picture() const;

  // Each puts the value through the control's setter and returns whether the control took it;
  // when not, or when the setter failed, the property is as it was and the error is reported.
  bool setLong(VisuProperty p, std::int32_t value);
  bool setBoolean(VisuProperty p, bool value);
  bool setColour(VisuProperty p, const QColor& colour);
  bool setPicture(const QImage& picture);

  const QString& sink() const { return sink_; }
  void setSink(const QString& name);
  // What the control meters, in the spelling of platform/mixer/SoundSource.h. A text that is
  // no source is reported and changes nothing (false).
  const QString& source() const { return source_; }
  bool setSource(const QString& text);
  // How far the readings are held back: "off", "auto" or milliseconds (see Latency in
  // platform/mixer/SoundSource.h). A text that is none is reported and changes nothing.
  const QString& latency() const { return latency_; }
  bool setLatency(const QString& text);
  // Samples for the source "pushed"; false, with the reason reported, when they are refused or
  // the source is another.
  bool pushSamples(std::span<const float> samples, int channels, int rate);
  bool pushSamples(std::span<const std::int16_t> samples, int channels, int rate);
  // What fills the bands: "rule" (the control's band rule, the default) or "spectrum" (the
  // spectrum of the source's samples: those pushed, or those the live source plays, recorded
  // beside the meter while the spectrum is chosen). A text that is neither is reported and
  // changes nothing (false).
  const QString& bands() const { return bands_; }
  bool setBands(const QString& text);
  // The spectrum's automatic sensitivity (off by default).
  bool autoSensitivity() const { return autoSensitivity_; }
  void setAutoSensitivity(bool on);

  // Asleep while nothing plays (on unless turned off): once the server says that the source
  // plays nothing, the control's timers stop after kSettleMs, so the picture shows silence
  // and then stands still with no polls, frames or frame-rate reports; the server's event of a
  // stream that starts wakes it. A pushed source sleeps once nothing was pushed for
  // kPushedIdleMs and wakes on the next push. While no server answers it stays awake, since
  // nothing can tell it when to wake.
  static constexpr int kSettleMs = 2000;
  static constexpr int kPushedIdleMs = 5000;
  // It falls asleep at the control's next frame-rate report, or after this without one.
  static constexpr int kReportWaitMs = 1500;
  bool sleepWhenIdle() const { return sleepWhenIdle_; }
  void setSleepWhenIdle(bool on);
  bool asleep() const { return asleep_; }

  bool save(const QString& fileName, const QString& section);
  bool load(const QString& fileName, const QString& section);

  const QString& errorString() const { return error_; }
  QImage frame() const;

 private:
  // Makes a new control on a fresh site of the front, reading from the bag when given.
  void create(host::PropertyBag* bag);
  // A new control with the properties of `bag`; when that fails, back to those of `previous`.
  bool recreate(host::PropertyBag* bag, host::PropertyBag& previous);
  // Changes what the control is made on and makes it anew with the properties it has, or, while
  // one starts, once that start is over. This front may be gone when it returns.
  void renewWith(const std::function<void()>& change);
  bool snapshot(host::MemoryPropertyBag& bag);
  // By reference for the properties the table marks so (the picture), by value for the rest.
  bool put(VisuProperty p, const host::Variant& value);
  host::Variant value(VisuProperty p) const;
  // Emits the NOTIFY signal of every property whose value is not the one last seen.
  void announceChanges();
  void forwardEvent(int dispid, std::span<const host::Variant> args);
  void report(const QString& message);
  // Gives the control the spectrum when it is chosen, else the rule.
  void attachBands(host::ControlObject* object);
  // Takes checked samples into the spectrum too, or reports the pushed device's error.
  template <typename Sample>
  bool analyse(std::span<const Sample> samples, int channels, int rate, const std::string& error);
  // Reports why no level is read, once for each new cause, while the control's device says so.
  void watchSound();
  // Starts watching whether the source plays, for the control just made, or stops watching.
  void watchPlaying(const mixer::PulseMixerOptions* options);
  // What the watch of generation `watch` said, on this thread.
  void played(unsigned watch, mixer::Playing playing);
  // Runs `call` on this object's thread, from any thread. The call waits in an inbox of our
  // own under our own lock, and Qt's queue only says that there is something to take: Qt hands
  // its events over under locks a race detector cannot see, ours it can.
  void postToSelf(std::function<void()> call);
  Q_INVOKABLE void takeInbox();
  void idleCheck();
  // Puts the control to sleep or wakes it; true when that changed anything.
  bool sleep(bool asleep);

  QObject& owner_;
  VisuFront& front_;
  const VisuSignals& signals_;
  qthost::QtControlSite* site_ = nullptr;
  std::array<host::Variant, kPropertyCount> seen_;
  QString sink_;
  QString source_;
  QString latency_ = QStringLiteral("off");
  QString error_;
  QString bands_ = QStringLiteral("rule");
  bool autoSensitivity_ = false;
  bool lowRateSaid_ = false;
  // One analyzer for the widget's controls; a live source's samples come through the window
  // its device records into while the spectrum is chosen.
  spectrum::SampleSpectrum spectrum_;
  std::shared_ptr<mixer::SampleWindow> samples_;
  // Inside a call of a setter through the front, whose NOTIFY signals wait for its return.
  int putting_ = 0;
  // While a control starts (a slot may run inside its Initialize), what is asked of the front
  // waits until it is up: a new control, with these properties when set, and then these puts.
  int starting_ = 0;
  bool renewAfterStart_ = false;
  std::optional<host::MemoryPropertyBag> bagAfterStart_;
  std::vector<std::pair<VisuProperty, host::Variant>> putsAfterStart_;
  // Counts the controls made, so a call can tell that a slot replaced the control under it.
  unsigned generation_ = 0;
  std::shared_ptr<mixer::PulseMixerDevice> device_;
  std::shared_ptr<mixer::PushedMixerDevice> pushed_;
  std::string soundProblem_;
  QTimer soundWatch_;
  bool sleepWhenIdle_ = true;
  bool asleep_ = false;
  bool sleepPending_ = false;  // asleep at the next frame-rate report
  mixer::Playing playing_ = mixer::Playing::Unknown;
  unsigned watchGeneration_ = 0;
  std::optional<mixer::PulseMixerOptions> watchOptions_;
  QTimer idleTimer_;  // the settling time, or the check of the pushed samples' age
  // While the owner is being constructed: its reports wait for the event loop, since no slot
  // can be connected yet.
  bool queueReports_ = false;
  std::mutex inboxLock_;
  std::vector<std::function<void()>> inbox_;
  // Last, so that the watch's thread has ended before the inbox goes.
  std::unique_ptr<mixer::PlayWatch> watch_;
};

}  // namespace visualization
