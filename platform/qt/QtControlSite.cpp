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

#include "platform/qt/OutsideEventProcessing.h"

namespace qthost {

struct QtControlSite::Link {
  QtControlSite* site;
};

// A timer keeps its own drift-free schedule and arms a single-shot precise QTimer for the next
// due time after each tick. Qt's repeating timers round every wait up to a whole millisecond and
// drop a tick as soon as one comes an interval late, which at 1 ms loses about one tick in ten;
// a schedule of our own only drops ticks when a whole interval has been missed. Arming after the
// tick also keeps the QTimer from coming due inside it. The state is shared with the QTimer's
// slot, so a tick may destroy its own timer.
class SiteTimer : public host::Timer {
 public:
  SiteTimer(std::shared_ptr<QtControlSite::Link> link, int intervalMs, std::function<void()> tick)
      : state_(std::make_shared<State>()) {
    state_->link = std::move(link);
    state_->tick = std::move(tick);
    state_->interval = intervalMs;
    state_->timer.setTimerType(Qt::PreciseTimer);
    state_->timer.setSingleShot(true);
    QObject::connect(&state_->timer, &QTimer::timeout,
                     [state = std::weak_ptr<State>(state_)] { fire(state.lock()); });
  }
  ~SiteTimer() override {
    state_->alive = false;
    state_->timer.stop();
  }

  void setInterval(int ms) override {
    state_->interval = ms;
    if (state_->enabled) startInterval(*state_);
  }
  int interval() const override { return state_->interval; }
  void setEnabled(bool on) override {
    if (on == state_->enabled) return;
    state_->enabled = on;
    if (on)
      startInterval(*state_);
    else
      state_->timer.stop();
  }
  bool isEnabled() const override { return state_->enabled; }

 private:
  using Clock = std::chrono::steady_clock;

  struct State {
    std::shared_ptr<QtControlSite::Link> link;
    std::function<void()> tick;
    QTimer timer;
    int interval = 0;
    bool enabled = false;
    bool running = false;
    bool restarted = false;  // a fresh interval began during the running tick
    bool alive = true;
    Clock::time_point due;
  };

  static void startInterval(State& s) {
    s.due = Clock::now() + std::chrono::milliseconds(s.interval);
    s.restarted = s.running;
    arm(s);
  }

  // Never early: the wait is rounded up to the millisecond.
  static void arm(State& s) {
    if (!s.enabled || s.interval <= 0) {
      s.timer.stop();
      return;
    }
    if (s.running) return;  // armed when the tick returns
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(s.due - Clock::now());
    s.timer.start(int(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
  }

  static void fire(std::shared_ptr<State> state) {
    if (!state || !state->alive || !state->enabled || state->running) return;
    QtControlSite* site = state->link->site;
    if (!site) return;
    if (site->ticksAllowed()) {
      state->running = true;
      state->restarted = false;
      state->tick();
      state->running = false;
      if (!state->alive) return;
      if (QtControlSite* still = state->link->site) still->handlerEnded();
    }
    if (!state->restarted) {
      // The next interval counts from this tick's due time; ticks missed by a whole interval
      // are dropped rather than run back to back.
      const auto interval = std::chrono::milliseconds(state->interval);
      state->due += interval;
      const auto now = Clock::now();
      if (now - state->due >= interval) state->due = now;
    }
    arm(*state);
  }

  std::shared_ptr<State> state_;
};

// The visible surface tells the site when its pixels change, so the container repaints only
// when a frame drew something.
class SiteSurface final : public RasterSurface {
 public:
  SiteSurface(std::shared_ptr<QtControlSite::Link> link, double twipsPerPixel)
      : RasterSurface(twipsPerPixel), link_(std::move(link)) {}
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
      link_(std::make_shared<Link>(Link{this})) {}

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
  if (!visible || visibleSurface_) return std::make_unique<RasterSurface>(twipsPerPixel_);
  auto surface = std::make_unique<SiteSurface>(link_, twipsPerPixel_);
  visibleSurface_ = surface.get();
  return surface;
}

void QtControlSite::processEvents() {
  const EventProcessingScope scope;
  QCoreApplication::processEvents();
}

void QtControlSite::setExtent(int widthTwips, int heightTwips) {
  width_ = widthTwips;
  height_ = heightTwips;
  // The container's own resize event finds the extent already matching and raises nothing.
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
  if (messageBoxHandler_) {
    messageBoxHandler_(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                  QString::fromUtf8(text.data(), qsizetype(text.size())), QMessageBox::Ok,
                  container_ ? container_->window() : nullptr);
  box.exec();
}

void QtControlSite::propertyChanged(std::string_view key) {
  notifications_.emplace_back(key);
  emit propertyNotified(QString::fromUtf8(key.data(), qsizetype(key.size())));
  handlerEnded();
}

void QtControlSite::raiseEvent(int dispid, std::span<const host::Variant> args) {
  // A sink may disconnect itself while it handles the event.
  const std::vector<host::EventSink*> sinks = sinks_;
  for (host::EventSink* sink : sinks) sink->invoke(dispid, args);
  emit eventRaised(dispid, std::vector<host::Variant>(args.begin(), args.end()));
}

std::uint64_t QtControlSite::clockReading() const {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

void QtControlSite::surfaceTouched() {
  // Once per handler: a container that calls update() on it posts one paint per frame, which
  // the frame's own pending-event processing then runs.
  if (changeAnnounced_) return;
  changeAnnounced_ = true;
  emit visibleSurfaceChanged();
}

void QtControlSite::surfaceGone(const RasterSurface* surface) {
  if (visibleSurface_ == surface) visibleSurface_ = nullptr;
}

}  // namespace qthost
