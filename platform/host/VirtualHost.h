// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/EventSink.h"
#include "platform/host/Host.h"

namespace host {

// A host whose clock moves only when told to. Timers tick in due-time order as the clock is
// advanced (ties in the order they were scheduled); a tick runs at its due time, and
// pending-event processing inside a tick runs the other ticks due at that moment.
class VirtualClock {
 public:
  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  std::int64_t now() const { return now_; }
  // Runs every tick due up to now + ms, then leaves the clock at now + ms.
  void advance(std::int64_t ms);
  // Runs the ticks due now, to completion, and returns.
  void processEvents();
  // How often processEvents was called, from ticks or from the control.
  std::int64_t processEventsCalls() const { return processEventsCalls_; }

  // Runs the earliest due tick, moving the clock to its due time. False when no timer is
  // enabled with an interval above 0.
  bool step();

  class VirtualTimer;
  std::unique_ptr<VirtualTimer> createTimer(std::string name, int intervalMs,
                                            std::function<void()> tick);

 private:
  struct TimerState;
  std::shared_ptr<TimerState> nextDue(std::int64_t until) const;
  void run(TimerState& t);
  void runDue(std::int64_t until);
  void schedule(TimerState& t);

  std::int64_t now_ = 0;
  std::uint64_t nextSeq_ = 0;
  std::int64_t processEventsCalls_ = 0;
  std::vector<std::shared_ptr<TimerState>> timers_;
};

class VirtualClock::VirtualTimer : public Timer {
 public:
  VirtualTimer(VirtualClock& clock, std::shared_ptr<TimerState> state);
  ~VirtualTimer() override;
  void setInterval(int ms) override;
  int interval() const override;
  void setEnabled(bool on) override;
  bool isEnabled() const override;
  // Ticks run so far.
  std::int64_t ticks() const;

 private:
  VirtualClock& clock_;
  std::shared_ptr<TimerState> state_;
};

// What the virtual host keeps of a control's calls on it, in the order they came.
struct SiteRecord {
  enum class Kind { PropertyChanged, Event, MessageBox };
  Kind kind;
  std::string text;  // the key of a notification or the text of a message box
  int dispid = 0;    // the event's identifier
  std::vector<Variant> args;
};

// The site of one control on a virtual clock. It keeps every message box text (and prints it on
// standard error), every notification and every event, and the timers and surfaces it made for
// the control, by name, for tests and the tool to look at.
class VirtualSite : public ControlSite {
 public:
  using SurfaceFactory =
      std::function<std::unique_ptr<Surface>(std::string_view name, bool visible)>;

  explicit VirtualSite(VirtualClock& clock, int twipsPerPixel = 15);

  // The control whose events this site raises. Must outlive its use here.
  void attach(ControlEvents* control) { control_ = control; }
  // Surfaces the control asks for come from here; recording surfaces by default.
  void setSurfaceFactory(SurfaceFactory factory) { surfaceFactory_ = std::move(factory); }
  void setPrintMessages(bool on) { printMessages_ = on; }
  // Event sinks receive every event the control raises, in the order they were connected.
  void connect(EventSink* sink) { sinks_.push_back(sink); }
  void disconnect(EventSink* sink) { std::erase(sinks_, sink); }
  // Called with every notification, event and message box as the control makes it.
  void setRecordObserver(std::function<void(const SiteRecord&)> observer) {
    recordObserver_ = std::move(observer);
  }
  // Called after every tick of a timer this site made, with the timer's name.
  void setTickObserver(std::function<void(std::string_view timer)> observer) {
    tickObserver_ = std::move(observer);
  }
  // Called before every such tick, so an observer can see what the tick starts from.
  void setTickStartObserver(std::function<void(std::string_view timer)> observer) {
    tickStartObserver_ = std::move(observer);
  }

  // The host places, shows, hides and clicks the control.
  void place(int widthTwips = 1500, int heightTwips = 450) { setExtent(widthTwips, heightTwips); }
  void show();
  void hide();
  bool isShown() const { return shown_; }

  const std::vector<SiteRecord>& records() const { return records_; }
  std::vector<std::string> messages() const;
  std::vector<std::string> notifications() const;
  std::vector<int> eventIds() const;
  // The optFps of every FramesPerSecond event, in order.
  std::vector<std::int32_t> framesPerSecond() const;
  void clearRecords() { records_.clear(); }

  VirtualClock::VirtualTimer* timer(std::string_view name) const;
  Surface* surface(std::string_view name) const;
  int resizeCount() const { return resizeCount_; }
  int twipsPerPixel() const { return twipsPerPixel_; }
  VirtualClock& clock() const { return clock_; }

  // ControlSite
  std::unique_ptr<Timer> createTimer(std::string_view name, int intervalMs,
                                     std::function<void()> tick) override;
  std::unique_ptr<Surface> createSurface(std::string_view name, bool visible) override;
  void processEvents() override { clock_.processEvents(); }
  int extentWidth() const override { return width_; }
  int extentHeight() const override { return height_; }
  void setExtent(int widthTwips, int heightTwips) override;
  void messageBox(std::string_view text) override;
  void propertyChanged(std::string_view key) override;
  void raiseEvent(int dispid, std::span<const Variant> args) override;
  // The virtual time in milliseconds: it stands still while a frame draws.
  std::uint64_t clockReading() const override { return std::uint64_t(clock_.now()); }

 private:
  VirtualClock& clock_;
  int twipsPerPixel_;
  ControlEvents* control_ = nullptr;
  SurfaceFactory surfaceFactory_;
  std::function<void(std::string_view)> tickObserver_, tickStartObserver_;
  std::function<void(const SiteRecord&)> recordObserver_;
  std::vector<EventSink*> sinks_;
  void keep(SiteRecord record);
  bool printMessages_ = true;
  bool shown_ = false;
  int width_ = 0, height_ = 0;
  int resizeCount_ = 0;
  std::vector<SiteRecord> records_;
  // Not owned: the control owns its child objects. Valid while the control lives.
  std::vector<std::pair<std::string, VirtualClock::VirtualTimer*>> timers_;
  std::vector<std::pair<std::string, Surface*>> surfaces_;
};

}  // namespace host
