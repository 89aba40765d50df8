// SPDX-License-Identifier: MIT
#include "platform/qt/QtControlSite.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/qt/OutsideEventProcessing.h"

namespace qthost {

class SiteTimer;

struct QtControlSite::Link {
  QtControlSite* site;
  bool asleep = false;
  std::vector<SiteTimer*> timers;  // those alive, for the site to stop and start them
};

// A timer keeps its own drift-free schedule: the next tick is due an interval after this tick's
// due time. A repeating precise QTimer follows the same schedule by itself as long as the ticks
// keep up, so in the steady state nothing is re-armed (re-arming a QTimer registers it with the
// event dispatcher again, which allocates). When the schedules part (a fresh interval, a late
// tick, a tick long enough that the QTimer came due inside it) a single-shot QTimer brings the
// next tick to its due time and the repeating one takes over from there. Qt's own schedule is
// modelled by qtDue, its rule applied at each activation: the next timeout is an interval after
// the last, or an interval after the activation when that one came more than an interval late.
// Qt's repeating timers alone round waits up to a whole millisecond and drop a tick as soon as
// one comes an interval late, which at 1 ms loses about one tick in ten. The state is shared
// with the QTimer's slot, so a tick may destroy its own timer.
class SiteTimer : public host::Timer {
 public:
  SiteTimer(std::shared_ptr<QtControlSite::Link> link, int intervalMs, std::function<void()> tick)
      : state_(std::make_shared<State>()) {
    state_->link = std::move(link);
    state_->tick = std::move(tick);
    state_->interval = intervalMs;
    state_->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&state_->timer, &QTimer::timeout,
                     [state = std::weak_ptr<State>(state_)] { fire(state.lock()); });
    state_->link->timers.push_back(this);
  }
  ~SiteTimer() override {
    std::erase(state_->link->timers, this);
    state_->alive = false;
    state_->timer.stop();
  }

  // Asleep, a timer keeps its interval and whether it is enabled, but its QTimer is stopped;
  // awake again, an enabled timer starts a fresh interval.
  void asleepChanged() {
    state_->repeating = false;
    if (state_->link->asleep)
      state_->timer.stop();
    else if (state_->enabled)
      startInterval(*state_);
  }

  void setInterval(int ms) override {
    if (ms == state_->interval) return;
    state_->interval = ms;
    state_->repeating = false;
    if (state_->enabled) startInterval(*state_);
  }
  int interval() const override { return state_->interval; }
  void setEnabled(bool on) override {
    if (on == state_->enabled) return;
    state_->enabled = on;
    state_->repeating = false;
    if (on)
      startInterval(*state_);
    else
      state_->timer.stop();
  }
  bool isEnabled() const override { return state_->enabled; }

 private:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  struct State {
    std::shared_ptr<QtControlSite::Link> link;
    std::function<void()> tick;
    QTimer timer;
    int interval = 0;
    bool enabled = false;
    bool running = false;
    bool restarted = false;  // a fresh interval began during the running tick
    bool alive = true;
    bool repeating = false;  // the QTimer repeats, next due at qtDue
    Clock::time_point due;
    Clock::time_point qtDue;
  };

  static void startInterval(State& s) {
    s.due = Clock::now() + Ms(s.interval);
    s.restarted = s.running;
    arm(s);
  }

  // How much later than our schedule the repeating QTimer may come before it is re-armed.
  static Clock::duration slack(const State& s) {
    return std::min<Clock::duration>(Ms(1), Ms(s.interval) / 2);
  }

  static void startRepeating(State& s, Clock::time_point now) {
    s.timer.setSingleShot(false);
    s.timer.start(s.interval);
    s.repeating = true;
    s.qtDue = now + Ms(s.interval);
  }

  // Never early: a wait is rounded up to the millisecond.
  static void arm(State& s) {
    if (!s.enabled || s.interval <= 0 || s.link->asleep) {
      s.timer.stop();
      s.repeating = false;
      return;
    }
    if (s.running) return;  // armed when the tick returns
    const auto now = Clock::now();
    if (s.repeating && s.qtDue > now && s.qtDue >= s.due && s.qtDue - s.due < slack(s)) return;
    const auto wait = std::max(std::chrono::ceil<Ms>(s.due - now), Ms(0));
    if (wait == Ms(s.interval)) {
      startRepeating(s, now);
      return;
    }
    s.timer.setSingleShot(true);
    s.timer.start(int(wait.count()));
    s.repeating = false;
  }

  static void fire(std::shared_ptr<State> state) {
    if (!state || !state->alive || !state->enabled || state->running || state->link->asleep) return;
    QtControlSite* site = state->link->site;
    if (!site) return;
    const auto interval = Ms(state->interval);
    const auto entry = Clock::now();
    if (state->repeating) {
      state->qtDue += interval;
      if (state->qtDue < entry) state->qtDue = entry + interval;
    }
    if (entry < state->due) {  // never early
      arm(*state);
      return;
    }
    // A single shot brought this tick to its due time: repeat from here.
    if (!state->repeating) startRepeating(*state, entry);
    if (site->ticksAllowed()) {
      const QtControlSite::Call call(*site);
      state->running = true;
      state->restarted = false;
      state->tick();
      state->running = false;
      if (!state->alive) return;
      if (QtControlSite* still = state->link->site) still->handlerEnded();
    }
    const auto now = Clock::now();
    if (!state->restarted) {
      // The next interval counts from this tick's due time; ticks missed by a whole interval
      // are dropped rather than run back to back.
      state->due += interval;
      if (now - state->due >= interval) state->due = now;
    }
    // The QTimer may have come due inside the tick, where Qt moves its schedule on unseen.
    if (now >= state->qtDue) state->repeating = false;
    arm(*state);
  }

  std::shared_ptr<State> state_;
};

// The visible surface tells the site when it is drawn on, so the site compares only after a
// frame drew something.
class SiteSurface final : public RasterSurface {
 public:
  SiteSurface(std::shared_ptr<QtControlSite::Link> link, double twipsPerPixel, double ratio)
      : RasterSurface(twipsPerPixel, ratio), link_(std::move(link)) {}
  ~SiteSurface() override {
    if (link_->site) link_->site->surfaceGone(this);
  }

  void move(int l, int t, int w, int h) override {
    RasterSurface::move(l, t, w, h);
    touched();
  }
  void setSize(int w, int h) override {
    RasterSurface::setSize(w, h);
    touched();
  }
  void cls() override {
    RasterSurface::cls();
    touched();
  }
  void line(float x1, float y1, float x2, float y2, host::OLE_COLOR c) override {
    RasterSurface::line(x1, y1, x2, y2, c);
    touched();
  }
  void box(float x1, float y1, float x2, float y2, host::OLE_COLOR c) override {
    RasterSurface::box(x1, y1, x2, y2, c);
    touched();
  }
  void pset(float x, float y, host::OLE_COLOR c) override {
    RasterSurface::pset(x, y, c);
    touched();
  }
  void circle(float xc, float yc, float r, host::OLE_COLOR c) override {
    RasterSurface::circle(xc, yc, r, c);
    touched();
  }
  void setBackColor(host::OLE_COLOR c) override {
    RasterSurface::setBackColor(c);
    touched();
  }
  void setPicture(host::PictureRef p) override {
    RasterSurface::setPicture(std::move(p));
    touched();
  }

 private:
  void touched() {
    if (link_->site) link_->site->surfaceTouched();
  }
  std::shared_ptr<QtControlSite::Link> link_;
};

namespace {

double screenTwipsPerPixel(const QWidget* container) {
  double dpi = 0;
  if (container)
    dpi = container->logicalDpiX();
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    dpi = screen->logicalDotsPerInchX();
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

}  // namespace

QtControlSite::QtControlSite(QWidget* container)
    : container_(container),
      twipsPerPixel_(screenTwipsPerPixel(container)),
      link_(std::make_shared<Link>(Link{this, false, {}})) {}

QtControlSite::~QtControlSite() {
  link_->site = nullptr;
}

int QtControlSite::pixelsOf(int twips) const {
  return int(
      std::clamp(std::round(twips / twipsPerPixel_), 0.0, double(RasterSurface::kMaxPixels)));
}

int QtControlSite::twipsOf(int pixels) const {
  return int(std::lround(pixels * twipsPerPixel_));
}

std::unique_ptr<host::Timer> QtControlSite::createTimer(std::string_view, int intervalMs,
                                                        std::function<void()> tick) {
  return std::make_unique<SiteTimer>(link_, intervalMs, std::move(tick));
}

std::unique_ptr<host::Surface> QtControlSite::createSurface(std::string_view, bool visible) {
  // Every surface draws in the container's device pixels, so a picture one makes for another
  // (a gradient background) is copied pixel for pixel.
  const double ratio = container_ ? container_->devicePixelRatioF() : 1.0;
  if (!visible || visibleSurface_) return std::make_unique<RasterSurface>(twipsPerPixel_, ratio);
  auto surface = std::make_unique<SiteSurface>(link_, twipsPerPixel_, ratio);
  visibleSurface_ = surface.get();
  return surface;
}

void QtControlSite::processEvents() {
  const EventProcessingScope scope;
  // The frame's drawing is done: what it changed is painted now, or by the processing below.
  {
    const bool was = std::exchange(presentingForEvents_, true);
    present();
    presentingForEvents_ = was;
  }
  QCoreApplication::processEvents();
}

void QtControlSite::startControl(host::ControlEvents& control, host::PropertyBag* bag) {
  const Call call(*this);
  control.Initialize();
  if (bag)
    control.ReadProperties(*bag);
  else
    control.InitProperties();
  attach(&control);
}

void QtControlSite::setExtent(int widthTwips, int heightTwips) {
  width_ = widthTwips;
  height_ = heightTwips;
  // The container's own resize event finds the extent already matching and raises nothing.
  const Call call(*this);
  if (container_) container_->resize(pixelsOf(width_), pixelsOf(height_));
  if (control_) control_->Resize();
  handlerEnded();
}

void QtControlSite::messageBox(std::string_view text) {
  // The box's event loop is not the control's pending-event processing: its ticks wait.
  ++modalDepth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{modalDepth_};
  if (retired_) return;
  if (messageBoxHandler_) {
    // A copy: the handler may replace itself while it runs.
    const MessageBoxHandler handler = messageBoxHandler_;
    handler(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                  QString::fromUtf8(text.data(), qsizetype(text.size())), QMessageBox::Ok,
                  container_ ? container_->window() : nullptr);
  box.exec();
}

void QtControlSite::propertyChanged(std::string_view key) {
  if (notifications_.size() == kKeptNotifications)
    notifications_.erase(notifications_.begin(),
                         notifications_.begin() + std::ptrdiff_t(kKeptNotifications / 2));
  notifications_.emplace_back(key);
  if (retired_) return;
  emit propertyNotified(QString::fromUtf8(key.data(), qsizetype(key.size())));
  handlerEnded();
}

void QtControlSite::raiseEvent(int dispid, std::span<const host::Variant> args) {
  // A sink may disconnect itself while it handles the event: the sinks of the moment are
  // copied, on the stack for the few a host connects, so a once-a-second report allocates
  // nothing.
  if (retired_) return;
  constexpr std::size_t kFew = 8;
  host::EventSink* few[kFew];
  std::vector<host::EventSink*> many;
  std::span<host::EventSink* const> sinks;
  if (sinks_.size() <= kFew) {
    std::copy(sinks_.begin(), sinks_.end(), few);
    sinks = {few, sinks_.size()};
  } else {
    many = sinks_;
    sinks = many;
  }
  for (host::EventSink* sink : sinks) sink->invoke(dispid, args);
  emit eventRaised(dispid, args);
}

std::uint64_t QtControlSite::clockReading() const {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

void QtControlSite::setAsleep(bool asleep) {
  if (asleep == link_->asleep) return;
  link_->asleep = asleep;
  // Nothing here calls into the control, so no timer comes or goes during the walk.
  for (SiteTimer* t : link_->timers) t->asleepChanged();
}

bool QtControlSite::asleep() const {
  return link_->asleep;
}

void QtControlSite::whenIdle(std::function<void()> then) {
  if (calls_ == 0) {
    then();
    return;
  }
  whenIdle_ = std::move(then);
}

void QtControlSite::leave() {
  if (--calls_ > 0 || !whenIdle_) return;
  const std::function<void()> then = std::move(whenIdle_);
  whenIdle_ = nullptr;
  then();
}

void QtControlSite::retire() {
  retired_ = true;
  container_ = nullptr;
  sinks_.clear();
  messageBoxHandler_ = nullptr;
  QObject::disconnect(this, nullptr, nullptr, nullptr);
}

void QtControlSite::present() {
  if (retired_ || !surfaceDrawn_ || !visibleSurface_) return;
  surfaceDrawn_ = false;
  emit visibleSurfaceChanged();
  const QRect changed = visibleSurface_->takeChanges();
  if (!changed.isEmpty()) emit visiblePixelsChanged(changed);
}

void QtControlSite::surfaceGone(const RasterSurface* surface) {
  if (visibleSurface_ != surface) return;
  visibleSurface_ = nullptr;
  surfaceDrawn_ = false;
  const QRect was = surface->qimage().rect();
  if (!was.isEmpty()) emit visiblePixelsChanged(was);
}

}  // namespace qthost
