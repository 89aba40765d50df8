// SPDX-License-Identifier: MIT
#include "widget/VisuCore.h"

#include <functional>

#include <QPointer>
#include <QtGlobal>

#include "control/Visu.h"
#include "control/library/TypeLibrary.h"
#include "platform/host/BagFile.h"
#include "platform/host/Component.h"
#include "platform/host/Conversion.h"
#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/qt/PngPictureCodec.h"
#include "platform/qt/SystemColours.h"

extern "C" host::HRESULT DllGetClassObject(const char* classId, const char* interfaceId,
                                           void** out);

namespace visualization {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString describe(const host::Variant& v) {
  return fromUtf8(host::describeValue(v));
}

host::PictureRef toPicture(const QImage& image) {
  if (image.isNull()) return host::makeEmptyPicture();
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(argb.width()) * std::size_t(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
    pixels.insert(pixels.end(), line, line + argb.width());
  }
  return std::make_shared<const host::Picture>(argb.width(), argb.height(), std::move(pixels));
}

QImage toImage(const host::PictureRef& picture) {
  if (!picture || picture->isEmpty()) return {};
  // The picture's pixels are already QImage's ARGB32 rows; copy() detaches from them.
  return QImage(reinterpret_cast<const uchar*>(picture->pixels().data()), picture->width(),
                picture->height(), QImage::Format_ARGB32)
      .copy();
}

}  // namespace

std::unique_ptr<host::ControlInstance> createVisu(host::ControlSite& site) {
  // The class factory of this very library: the widget needs no registry to find it.
  return host::createFromClassObject(&DllGetClassObject, typelib::kVisuClassId, site,
                                     "the Visu control", nullptr);
}

VisuCore::VisuCore(QObject& owner, VisuFront& front, const VisuSignals& emits)
    : owner_(owner), front_(front), signals_(emits) {
  // The server may come after the widget, go and come back: what stands in the way of the
  // level is said as it changes, a few times a second at most.
  soundWatch_.setInterval(250);
  QObject::connect(&soundWatch_, &QTimer::timeout, this, &VisuCore::watchSound);
  idleTimer_.setSingleShot(true);
  QObject::connect(&idleTimer_, &QTimer::timeout, this, &VisuCore::idleCheck);
}

void VisuCore::setSleepWhenIdle(bool on) {
  if (on == sleepWhenIdle_) return;
  sleepWhenIdle_ = on;
  watchPlaying(watchOptions_ ? &*watchOptions_ : nullptr);
  const bool woke = sleep(false);
  const QPointer<VisuCore> alive(this);
  signals_.sleepWhenIdleChanged(owner_);
  if (alive && woke) signals_.asleepChanged(owner_);
}

void VisuCore::watchPlaying(const mixer::PulseMixerOptions* options) {
  watch_.reset();
  idleTimer_.stop();
  if (pushed_) pushed_->wakeOnPush(nullptr);
  sleepPending_ = false;
  const unsigned generation = ++watchGeneration_;
  playing_ = mixer::Playing::Unknown;
  if (options)
    watchOptions_ = *options;
  else
    watchOptions_.reset();
  if (!sleepWhenIdle_) return;
  if (pushed_) {
    idleTimer_.start(kPushedIdleMs);
    return;
  }
  if (!options) return;
  // The watch calls from its own thread: only a queued call reaches this object, and the
  // generation tells a call of a watch since replaced.
  watch_ = mixer::watchPlaying(*options, [this, generation](mixer::Playing playing) {
    postToSelf([this, generation, playing] { played(generation, playing); });
  });
}

void VisuCore::postToSelf(std::function<void()> call) {
  {
    std::lock_guard guard(inboxLock_);
    inbox_.push_back(std::move(call));
  }
  QMetaObject::invokeMethod(this, "takeInbox", Qt::QueuedConnection);
}

void VisuCore::takeInbox() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard guard(inboxLock_);
    calls.swap(inbox_);
  }
  // A call may end this object (a slot deletes the widget); the calls after it then have no one
  // to run for.
  const QPointer<VisuCore> alive(this);
  for (auto& call : calls) {
    if (!alive) return;
    call();
  }
}

void VisuCore::played(unsigned watch, mixer::Playing playing) {
  if (watch != watchGeneration_) return;
  playing_ = playing;
  if (playing == mixer::Playing::No) {
    // The picture first falls to silence, then stands still.
    if (!asleep_ && !idleTimer_.isActive()) idleTimer_.start(kSettleMs);
    return;
  }
  idleTimer_.stop();
  sleepPending_ = false;
  if (sleep(false)) signals_.asleepChanged(owner_);
}

void VisuCore::idleCheck() {
  if (!sleepWhenIdle_ || asleep_) return;
  if (sleepPending_) {
    // No frame-rate report came: the control does not raise them while it is disabled.
    sleepPending_ = false;
    if (sleep(true)) signals_.asleepChanged(owner_);
    return;
  }
  if (pushed_) {
    const auto idle = std::chrono::steady_clock::now() - pushed_->lastPush();
    const auto wait = std::chrono::milliseconds(kPushedIdleMs);
    if (idle < wait) {
      idleTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(wait - idle));
      return;
    }
    // Armed before sleeping: a push from another thread in between still wakes it.
    const unsigned generation = watchGeneration_;
    pushed_->wakeOnPush([this, generation] {
      postToSelf([this, generation] {
        if (generation != watchGeneration_) return;
        sleepPending_ = false;
        idleTimer_.start(kPushedIdleMs);
        if (sleep(false)) signals_.asleepChanged(owner_);
      });
    });
  } else if (playing_ != mixer::Playing::No) {
    return;
  }
  sleepPending_ = true;
  idleTimer_.start(kReportWaitMs);
}

bool VisuCore::sleep(bool asleep) {
  if (asleep == asleep_) return false;
  asleep_ = asleep;
  // The meter's stream listens again before the control's first poll, and lets the output
  // suspend once the control has stopped polling.
  if (device_ && !asleep) device_->setAsleep(false);
  if (site_) site_->setAsleep(asleep);
  if (device_ && asleep) device_->setAsleep(true);
  // Nothing changes what stands in the way of the level while nothing is read.
  if (asleep)
    soundWatch_.stop();
  else
    soundWatch_.start();
  return true;
}

void VisuCore::start() {
  const QPointer<VisuCore> alive(this);
  queueReports_ = true;
  if (qEnvironmentVariableIsSet("VISU_SOURCE")) {
    source_ = qEnvironmentVariable("VISU_SOURCE");
    std::string error;
    if (!mixer::parseSoundSource(source_.toStdString(), error)) {
      report(fromUtf8(error).left(1).toUpper() + fromUtf8(error).mid(1) +
             QStringLiteral(" (VISU_SOURCE); the default output is metered instead."));
      source_.clear();
    }
  } else if (const QString sink = qEnvironmentVariable("VISU_SINK"); !sink.isEmpty()) {
    source_ = QStringLiteral("output:") + sink;
  }
  sink_ = source_.startsWith(QLatin1String("output:")) ? source_.mid(7) : QString();
  try {
    create(nullptr);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
  }
  if (!alive) return;
  watchSound();
  queueReports_ = false;
  announceChanges();
}

void VisuCore::watchSound() {
  std::string problem = device_ ? device_->problem() : std::string();
  if (problem == soundProblem_) return;
  soundProblem_ = std::move(problem);
  if (soundProblem_.empty()) return;
  const QString why = fromUtf8(soundProblem_);
  const QString message = why.left(1).toUpper() + why.mid(1) +
                          QStringLiteral(". The level shows as soon as it is there.");
  qWarning("Visualization: %s", qUtf8Printable(message));
  report(message);
}

void VisuCore::create(host::PropertyBag* bag) {
  qthost::QtControlSite& site = front_.freshSite();
  site_ = &site;
  ++generation_;
  std::string unused;
  const mixer::SoundSource source =
      mixer::parseSoundSource(source_.toStdString(), unused).value_or(mixer::SoundSource{});
  std::shared_ptr<mixer::MixerDevice> sound;
  std::shared_ptr<mixer::PulseMixerDevice> device;
  pushed_.reset();
  samples_.reset();
  if (source.kind == mixer::SoundSource::Kind::Pushed) {
    pushed_ = mixer::PushedMixerDevice::create();
    sound = pushed_;
  } else {
    mixer::PulseMixerOptions options;
    options.source = source;
    options.latency =
        mixer::parseLatency(latency_.toStdString(), unused).value_or(mixer::Latency{});
    // Always there, recorded into only while the spectrum is chosen.
    samples_ = spectrum::SampleSpectrum::makeWindow();
    samples_->want(bands_ == QLatin1String("spectrum"));
    options.samples = samples_;
    device = mixer::createPulseMixerDevice(options);
    sound = device;
  }
  spectrum_.listen(samples_);
  device_ = device;
  soundProblem_.clear();
  // The new control on its fresh site is awake; it is said so once the event loop comes back.
  if (std::exchange(asleep_, false))
    QMetaObject::invokeMethod(
        this, [this] { signals_.asleepChanged(owner_); }, Qt::QueuedConnection);
  soundWatch_.start();
  {
    mixer::PulseMixerOptions watched;
    watched.source = source;
    watchPlaying(pushed_ ? nullptr : &watched);
  }
  // The control's messages are errors of this widget: a library does not open modal boxes. They
  // also go to the log, since one raised while the widget is made reaches no slot yet. The
  // device knows why the mixer did not open, which the control's message does not say.
  site.setMessageBoxHandler([this, weak = std::weak_ptr(device)](std::string_view text) {
    QString message = fromUtf8(text);
    const auto opened = weak.lock();
    if (const std::string why = opened ? opened->lastError() : std::string(); !why.empty())
      message += QLatin1Char(' ') + fromUtf8(why).left(1).toUpper() + fromUtf8(why).mid(1) +
                 QLatin1Char('.');
    qWarning("Visualization: %s", qUtf8Printable(message));
    report(message);
  });
  QObject::connect(&site, &qthost::QtControlSite::eventRaised, this, &VisuCore::forwardEvent);
  QObject::connect(&site, &qthost::QtControlSite::propertyNotified, this,
                   &VisuCore::announceChanges);
  QObject::connect(&site, &qthost::QtControlSite::visibleSurfaceChanged, this,
                   [this] { signals_.frameDrawn(owner_); });
  // The control opens mixer device 0 while it initialises, and keeps that handle.
  const QPointer<VisuCore> alive(this);
  {
    mixer::ScopedMixerDevice installed(0, sound);
    ++starting_;
    try {
      std::unique_ptr<host::ControlInstance> made = createVisu(site);
      // Before it starts, so that its first poll already fills the chosen bands.
      attachBands(&made->object());
      front_.embed(std::move(made), bag);
    } catch (...) {
      if (alive) --starting_;
      throw;
    }
    if (!alive) return;
    --starting_;
  }
  // A slot may have chosen other bands while the control started.
  attachBands(front_.object());
  watchSound();
  if (!alive || starting_ > 0) return;
  // What slots asked for while the control started.
  if (renewAfterStart_) {
    renewAfterStart_ = false;
    std::optional<host::MemoryPropertyBag> next = std::exchange(bagAfterStart_, std::nullopt);
    if (!next) {
      next.emplace();
      snapshot(*next);
    }
    create(&*next);
    if (!alive) return;
  }
  const auto puts = std::exchange(putsAfterStart_, {});
  for (const auto& [p, v] : puts) {
    put(p, v);
    if (!alive) return;
  }
}

void VisuCore::attachBands(host::ControlObject* object) {
  // Through the slot the control hands out: the QML module is built apart from the control's
  // class and does not reach into it.
  auto* slot =
      object ? static_cast<BandSource**>(object->queryInterface(kBandSourceSlotId)) : nullptr;
  const bool chosen = bands_ == QLatin1String("spectrum");
  if (slot) *slot = chosen ? &spectrum_ : nullptr;
  // The live device opens or closes its recording at its next read.
  if (samples_) samples_->want(chosen);
}

bool VisuCore::setBands(const QString& text) {
  if (text != QLatin1String("rule") && text != QLatin1String("spectrum")) {
    report(QStringLiteral("The bands are \"rule\" or \"spectrum\", not \"%1\".").arg(text));
    return false;
  }
  if (text == bands_) return true;
  bands_ = text;
  spectrum_.clear();
  attachBands(front_.object());
  signals_.bandsChanged(owner_);
  return true;
}

void VisuCore::setAutoSensitivity(bool on) {
  if (on == autoSensitivity_) return;
  autoSensitivity_ = on;
  spectrum_.setAutoSensitivity(on);
  signals_.autoSensitivityChanged(owner_);
}

bool VisuCore::snapshot(host::MemoryPropertyBag& bag) {
  host::ControlObject* object = front_.object();
  if (!object) return false;
  object->events().WriteProperties(bag);
  return true;
}

bool VisuCore::recreate(host::PropertyBag* bag, host::PropertyBag& previous) {
  const QPointer<VisuCore> alive(this);
  QString failure;
  try {
    create(bag);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
    if (alive && bag != &previous) {
      try {
        create(&previous);
      } catch (const std::exception& again) {
        if (alive) report(QString::fromUtf8(again.what()));
      }
    }
  }
  if (!alive) return false;
  announceChanges();
  if (!alive) return false;
  // Last, so that errorString() names what failed rather than what the restored control said.
  if (!failure.isEmpty()) report(failure);
  return failure.isEmpty();
}

host::Variant VisuCore::value(VisuProperty p) const {
  host::ControlObject* object = front_.object();
  if (!object) return {};
  return object->dispatch().get(dispidOf(p));
}

std::int32_t VisuCore::longValue(VisuProperty p) const {
  const host::Variant v = value(p);
  return v.isLong() ? v.asLong() : 0;
}

bool VisuCore::booleanValue(VisuProperty p) const {
  const host::Variant v = value(p);
  return v.isBoolean() && v.asBoolean() != host::False;
}

QColor VisuCore::colourValue(VisuProperty p) const {
  const host::Variant v = value(p);
  if (!v.isLong()) return {};
  return QColor(qthost::toQRgb(static_cast<host::OLE_COLOR>(v.asLong())));
}

QImage VisuCore::picture() const {
  const host::Variant v = value(VisuProperty::BackgroundPicture);
  return v.isPicture() ? toImage(v.asPicture()) : QImage();
}

bool VisuCore::put(VisuProperty p, const host::Variant& v) {
  if (starting_ > 0) {
    putsAfterStart_.emplace_back(p, v);
    return true;
  }
  const bool byReference = propertyInfo(p).byReference;
  const QString name = fromUtf8(propertyInfo(p).name);
  host::ControlObject* object = front_.object();
  if (!object) {
    report(QStringLiteral("%1 cannot be set: the Visu control could not be created.").arg(name));
    return false;
  }
  host::DispatchObject& dispatch = object->dispatch();
  const QPointer<VisuCore> alive(this);
  const unsigned generation = generation_;
  QString failure;
  host::Variant now;
  {
    // The control lives on until the call returns, whatever a slot inside it does.
    const qthost::QtControlSite::Call call(*site_);
    ++putting_;
    try {
      if (byReference)
        dispatch.putRef(dispidOf(p), v);
      else
        dispatch.put(dispidOf(p), v);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (!alive) return false;
    --putting_;
    // The control's setters ignore a value out of their range; reading back shows it. A slot
    // may have put another control in its place meanwhile, which has its own value.
    if (failure.isEmpty() && generation == generation_) now = dispatch.get(dispidOf(p));
  }
  announceChanges();
  if (!alive) return false;
  if (failure.isEmpty() && generation == generation_ && !byReference && now != v)
    failure = QStringLiteral("The Visu control refused %1 = %2 and keeps %3.")
                  .arg(name, describe(v), describe(now));
  if (failure.isEmpty()) return true;
  report(failure);
  return false;
}

bool VisuCore::setLong(VisuProperty p, std::int32_t value) {
  return put(p, host::Variant(value));
}

bool VisuCore::setBoolean(VisuProperty p, bool value) {
  return put(p, host::Variant::boolean(value));
}

bool VisuCore::setColour(VisuProperty p, const QColor& colour) {
  if (!colour.isValid()) {
    report(QStringLiteral("%1 needs a valid colour.").arg(fromUtf8(propertyInfo(p).name)));
    return false;
  }
  // 0x00BBGGRR, as the control keeps colours.
  const QRgb rgb = colour.rgb();
  const auto ole = static_cast<std::int32_t>(
      std::uint32_t(qRed(rgb)) | std::uint32_t(qGreen(rgb)) << 8 | std::uint32_t(qBlue(rgb)) << 16);
  return put(p, host::Variant(ole));
}

bool VisuCore::setPicture(const QImage& image) {
  return put(VisuProperty::BackgroundPicture, host::Variant(toPicture(image)));
}

void VisuCore::renewWith(const std::function<void()>& change) {
  host::MemoryPropertyBag previous;
  const bool had = snapshot(previous);
  change();
  if (starting_ > 0) {
    renewAfterStart_ = true;
    return;
  }
  recreate(had ? &previous : nullptr, previous);
}

void VisuCore::setSink(const QString& name) {
  setSource(name.isEmpty() ? QString() : QStringLiteral("output:") + name);
}

bool VisuCore::setSource(const QString& text) {
  std::string error;
  const auto parsed = mixer::parseSoundSource(text.toStdString(), error);
  if (!parsed) {
    report(fromUtf8(error).left(1).toUpper() + fromUtf8(error).mid(1) + QLatin1Char('.'));
    return false;
  }
  if (text == source_) return true;
  const QString sink =
      parsed->kind == mixer::SoundSource::Kind::Output ? fromUtf8(parsed->name) : QString();
  const bool sinkChanges = sink != sink_;
  const QPointer<VisuCore> alive(this);
  renewWith([&] {
    source_ = text;
    sink_ = sink;
  });
  if (!alive) return true;
  signals_.sourceChanged(owner_);
  if (alive && sinkChanges) signals_.sinkChanged(owner_);
  return true;
}

bool VisuCore::setLatency(const QString& text) {
  std::string error;
  if (!mixer::parseLatency(text.toStdString(), error)) {
    report(fromUtf8(error).left(1).toUpper() + fromUtf8(error).mid(1) + QLatin1Char('.'));
    return false;
  }
  if (text == latency_) return true;
  const QPointer<VisuCore> alive(this);
  renewWith([&] { latency_ = text; });
  if (!alive) return true;
  signals_.latencyChanged(owner_);
  return true;
}

bool VisuCore::pushSamples(std::span<const float> samples, int channels, int rate) {
  if (!pushed_) {
    report(QStringLiteral("Samples were pushed while the source is \"%1\"; set the source "
                          "\"pushed\" to show them.")
               .arg(source_));
    return false;
  }
  return analyse(
      samples, channels, rate,
      pushed_->push(samples, unsigned(std::max(channels, 0)), unsigned(std::max(rate, 0))));
}

bool VisuCore::pushSamples(std::span<const std::int16_t> samples, int channels, int rate) {
  if (!pushed_) return pushSamples(std::span<const float>(), channels, rate);
  return analyse(
      samples, channels, rate,
      pushed_->push(samples, unsigned(std::max(channels, 0)), unsigned(std::max(rate, 0))));
}

template <typename Sample>
bool VisuCore::analyse(std::span<const Sample> samples, int channels, int rate,
                       const std::string& error) {
  if (!error.empty()) {
    report(fromUtf8(error).left(1).toUpper() + fromUtf8(error).mid(1) + '.');
    return false;
  }
  if (bands_ != QLatin1String("spectrum")) return true;
  if (spectrum_.push(samples, channels, rate)) {
    lowRateSaid_ = false;
    return true;
  }
  // The peak meter has them; the spectrum's bands cannot be laid at such a rate.
  if (!lowRateSaid_) {
    lowRateSaid_ = true;
    report(QStringLiteral("The spectrum needs 1000 frames a second or more, not %1; its bands "
                          "stay at 0.")
               .arg(rate));
  }
  return true;
}

bool VisuCore::save(const QString& fileName, const QString& section) {
  try {
    host::BagSection mine{section.toStdString(), {}};
    if (!snapshot(mine.bag)) {
      report(QStringLiteral("Nothing to save to %1: the Visu control could not be created.")
                 .arg(fileName));
      return false;
    }
    qthost::PngPictureCodec codec;
    // As `visu run --save-bag` saves: the rest of the file, comments and layout included, stays
    // byte for byte, and a file that cannot be read as a bag file is left as it was.
    host::writeBagSection(fileName.toStdString(), mine, codec);
    return true;
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
}

bool VisuCore::load(const QString& fileName, const QString& section) {
  std::vector<host::BagSection> sections;
  try {
    qthost::PngPictureCodec codec;
    sections = host::readBagFile(fileName.toStdString(), codec);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
  host::BagSection* found = host::findSection(sections, section.toStdString());
  if (!found && sections.size() == 1 && sections.front().name.empty()) found = &sections.front();
  if (!found) {
    report(QStringLiteral("The property-bag file %1 has no section [%2].").arg(fileName, section));
    return false;
  }
  if (starting_ > 0) {
    renewAfterStart_ = true;
    bagAfterStart_ = std::move(found->bag);
    putsAfterStart_.clear();
    return true;
  }
  host::MemoryPropertyBag previous;
  const bool had = snapshot(previous);
  if (!had) return recreate(&found->bag, found->bag);
  return recreate(&found->bag, previous);
}

QImage VisuCore::frame() const {
  const qthost::RasterSurface* surface = site_ ? site_->visibleSurface() : nullptr;
  return surface ? surface->qimage().copy() : QImage();
}

void VisuCore::announceChanges() {
  // A setter called through the front announces once it has returned; a control that starts,
  // once it is up.
  if (putting_ > 0 || starting_ > 0) return;
  const QPointer<VisuCore> alive(this);
  for (const VisuPropertyInfo& info : kVisuProperties) {
    const auto i = std::size_t(info.id);
    host::Variant now = value(info.id);
    if (now == seen_[i]) continue;
    seen_[i] = std::move(now);
    signals_.notify[i](owner_);
    if (!alive) return;
  }
}

void VisuCore::forwardEvent(int dispid, std::span<const host::Variant> args) {
  switch (dispid) {
    case kDispidClick:
      return signals_.clicked(owner_);
    case kDispidDoubleClick:
      return signals_.doubleClicked(owner_);
    case kDispidFramesPerSecond:
      // Asleep right after a report, the control's frame count starts from none, so the first
      // report after the wake counts the frames of that second alone. Said once the tick is
      // over: a slot may do anything.
      if (sleepPending_) {
        sleepPending_ = false;
        idleTimer_.stop();
        if (sleep(true))
          QMetaObject::invokeMethod(
              this, [this] { signals_.asleepChanged(owner_); }, Qt::QueuedConnection);
      }
      if (args.size() == 1 && args[0].isLong()) signals_.framesPerSecond(owner_, args[0].asLong());
      return;
  }
}

void VisuCore::report(const QString& message) {
  error_ = message;
  if (queueReports_) {
    // A slot connected right after the owner's constructor still hears of it.
    QTimer::singleShot(0, &owner_, [&owner = owner_, emits = signals_.errorOccurred, message] {
      emits(owner, message);
    });
    return;
  }
  signals_.errorOccurred(owner_, message);
}

}  // namespace visualization
