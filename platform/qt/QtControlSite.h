// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/EventSink.h"
#include "platform/host/Host.h"
#include "platform/qt/RasterSurface.h"

class QWidget;

namespace qthost {

// The site of one embedded control on the Qt event loop. Everything, ticks included, runs on
// the thread that made the site, which must be the GUI thread of a running QApplication.
//
// Timers run on precise QTimers. An enabled timer with an interval above 0 ticks once per
// interval, on a schedule that does not drift: the next tick is due an interval after this
// tick's due time, and never comes early. When a tick returns after its successor was due, the
// successor runs at once; ticks missed by a whole interval more are dropped, so a slow frame
// delays the next one and builds no backlog. An interval of 0 or less never ticks; changing the
// interval, or enabling a disabled timer, starts a fresh interval. A timer never runs inside its
// own tick, and no tick runs while a message box of the site is open. Timers and surfaces may
// outlive the site; they then do nothing more for it.
//
// Extent. The site keeps the control's extent in twips and converts to pixels with the
// screen's logical DPI: twipsPerPixel() is 1440 / logicalDpiX (15 at 96 dpi), and a pixel size
// is the twips divided by it, rounded to the nearest pixel, as RasterSurface rounds. With a
// container widget, setExtent also resizes the container to that pixel size.
class QtControlSite : public QObject, public host::ControlSite {
  Q_OBJECT

 public:
  using MessageBoxHandler = std::function<void(std::string_view text)>;

  // The container, when given, must outlive the site; its screen gives the DPI.
  explicit QtControlSite(QWidget* container = nullptr);
  ~QtControlSite() override;
  QtControlSite(const QtControlSite&) = delete;
  QtControlSite& operator=(const QtControlSite&) = delete;

  // The control whose Resize setExtent raises. Must outlive its use here; null detaches.
  void attach(host::ControlEvents* control) { control_ = control; }

  // Marks a call into the control for as long as it lives: a tick, a resize, the start, or a
  // call a host makes. A control is not destroyed while one runs (see busy()).
  class Call {
   public:
    explicit Call(QtControlSite& site) : site_(site) { ++site_.calls_; }
    ~Call() { site_.leave(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    QtControlSite& site_;
  };
  // Whether the control is inside one of its calls: somewhere up the stack it still runs.
  bool busy() const { return calls_ > 0; }
  // Runs once the last call in progress returns, or at once when none runs.
  void whenIdle(std::function<void()> then);

  // Ends the site's service to its host: no more ticks, message boxes, events, notifications
  // or signals, no more resizing of the container. The control, timers and surfaces may live on
  // until whoever holds them lets go.
  void retire();
  bool retired() const { return retired_; }
  // Brings up a control created on this site: Initialize, then its properties from the bag (the
  // defaults without one), and only then attaches it, so the host's resizes, shows and clicks
  // reach it after its properties (a message box during creation runs the event loop). The
  // caller then raises the first resize. What the control throws reaches the caller, with
  // nothing attached.
  void startControl(host::ControlEvents& control, host::PropertyBag* bag);

  // Asleep, the control's timers do not tick and cost no wakeups: their QTimers are stopped,
  // and the picture stays as the last frame left it. Awake again, each enabled timer starts a
  // fresh interval, so the first level poll and frame come one interval after the wake. What
  // the control sets on its timers meanwhile (intervals, enabling) is kept for then. A host
  // puts its control to sleep; the control itself is not told.
  void setAsleep(bool asleep);
  bool asleep() const;

  double twipsPerPixel() const { return twipsPerPixel_; }
  int pixelsOf(int twips) const;
  int twipsOf(int pixels) const;

  // Message boxes go to the handler instead of a modal QMessageBox, for tests and for hosts
  // with their own way of telling the user; an empty handler brings the modal box back.
  void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler_ = std::move(handler); }

  // Sinks receive every event the control raises, in the order they were connected. A sink may
  // disconnect itself while it handles an event.
  void connect(host::EventSink* sink) { sinks_.push_back(sink); }
  void disconnect(host::EventSink* sink) { std::erase(sinks_, sink); }
  using QObject::connect;
  using QObject::disconnect;

  // The keys of the property-changed notifications so far, in order: the latest
  // kKeptNotifications of them, so a host that sets properties for hours does not grow.
  static constexpr std::size_t kKeptNotifications = 1024;
  const std::vector<std::string>& notifications() const { return notifications_; }
  void clearNotifications() { notifications_.clear(); }

  // The first surface the control asked for with visible = true (its picMain), while it lives;
  // null before and after.
  const RasterSurface* visibleSurface() const { return visibleSurface_; }
  // Whether visiblePixelsChanged comes from the control letting the host process pending
  // events (once a frame): a container may paint the change at once, as that processing would
  // paint it straight after, while a change at the end of a handler (a run of property changes,
  // a resize) is best left to a queued update that paints them all once.
  bool presentingForEvents() const { return presentingForEvents_; }

  // host::ControlSite
  std::unique_ptr<host::Timer> createTimer(std::string_view name, int intervalMs,
                                           std::function<void()> tick) override;
  std::unique_ptr<host::Surface> createSurface(std::string_view name, bool visible) override;
  void processEvents() override;
  int extentWidth() const override { return width_; }
  int extentHeight() const override { return height_; }
  // Stores the extent, resizes the container, then raises the control's Resize, so a nested
  // setExtent inside that Resize runs to completion before this one returns. Works without a
  // control too, for a host that places before it creates.
  void setExtent(int widthTwips, int heightTwips) override;
  void messageBox(std::string_view text) override;
  void propertyChanged(std::string_view key) override;
  // Delivers to the sinks, then emits eventRaised, all before it returns.
  void raiseEvent(int dispid, std::span<const host::Variant> args) override;
  // A steady clock in nanoseconds.
  std::uint64_t clockReading() const override;

 signals:
  // Emitted for every property-changed notification, with its bag key.
  void propertyNotified(const QString& key);
  void eventRaised(int dispid, std::span<const host::Variant> args);
  // The visible surface was drawn on: emitted once for each handler of the control that drew
  // (a tick, an extent change, a run of drawing up to a property-changed notification), whether
  // or not any pixel changed, so a frame that draws is announced once.
  void visibleSurfaceChanged();
  // The visible surface shows something else than at the last announcement: emitted with the
  // rectangle of the surface's device pixels that changed, after visibleSurfaceChanged. The
  // surfaces draw at the container's device pixel ratio as it was when the control made them,
  // 1 without a container. Drawing is compared with what
  // was shown before when a handler of the control ends (a tick, an extent change, a
  // property-changed notification) and when the control lets the host process pending events,
  // so a frame's own event processing repaints what the frame changed. A frame that leaves every
  // pixel as it was announces nothing here, so a container that calls update(rect) on it
  // repaints only the part that changed, at most once per frame, and nothing while the picture
  // stands still.
  void visiblePixelsChanged(const QRect& changed);

 private:
  friend class SiteSurface;
  friend class SiteTimer;
  struct Link;  // what the site's timers and surfaces reach it through

  void surfaceTouched() { surfaceDrawn_ = true; }
  void handlerEnded() { present(); }
  void present();
  void surfaceGone(const RasterSurface* surface);
  bool ticksAllowed() const { return modalDepth_ == 0 && !retired_; }
  void leave();

  QWidget* container_;
  double twipsPerPixel_;
  std::shared_ptr<Link> link_;
  host::ControlEvents* control_ = nullptr;
  MessageBoxHandler messageBoxHandler_;
  std::vector<host::EventSink*> sinks_;
  std::vector<std::string> notifications_;
  RasterSurface* visibleSurface_ = nullptr;
  bool surfaceDrawn_ = false;  // since the last present()
  bool presentingForEvents_ = false;
  int modalDepth_ = 0;
  int calls_ = 0;
  bool retired_ = false;
  std::function<void()> whenIdle_;
  int width_ = 0, height_ = 0;
};

}  // namespace qthost
