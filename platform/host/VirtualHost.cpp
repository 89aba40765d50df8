// SPDX-License-Identifier: MIT
#include "platform/host/VirtualHost.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "platform/host/RecordingSurface.h"

namespace host {

// Runs a control without real time or a screen: the clock moves only when told to, and the site
// records what the control reports. Timer states are shared between the clock's list and the timer
// handles, so a state outlives a handle destroyed during its own tick. Stepping, advancing and
// processing events all pick the earliest due timer and run it, one tick at a time. The site wraps
// each tick with its observers and logs messages, property changes and events in one list, from
// which the query methods filter.
struct VirtualClock::TimerState {
  std::string name;
  std::function<void()> tick;
  int interval = 0;
  bool enabled = false;
  bool running = false;
  bool alive = true;
  std::int64_t due = 0;
  std::uint64_t seq = 0;
  std::int64_t ticks = 0;
};

VirtualClock::VirtualTimer::VirtualTimer(VirtualClock& clock, std::shared_ptr<TimerState> state)
    : clock_(clock), state_(std::move(state)) {}

VirtualClock::VirtualTimer::~VirtualTimer() {
  state_->alive = false;
  // The tick may be code of a component library that is unloaded next; a running tick is let
  // go when it returns.
  if (!state_->running) state_->tick = nullptr;
}

void VirtualClock::VirtualTimer::setInterval(int ms) {
  // Setting the same interval again does not restart the wait.
  if (ms == state_->interval) return;
  state_->interval = ms;
  if (state_->enabled) clock_.schedule(*state_);
}

int VirtualClock::VirtualTimer::interval() const {
  return state_->interval;
}

void VirtualClock::VirtualTimer::setEnabled(bool on) {
  // Enabling a timer that is already enabled keeps its due time; only a real switch-on starts a
  // full interval.
  if (on && !state_->enabled) {
    state_->enabled = true;
    clock_.schedule(*state_);
  }
  if (!on) state_->enabled = false;
}

bool VirtualClock::VirtualTimer::isEnabled() const {
  return state_->enabled;
}

std::int64_t VirtualClock::VirtualTimer::ticks() const {
  return state_->ticks;
}

void VirtualClock::schedule(TimerState& t) {
  t.due = now_ + t.interval;
  // The sequence number breaks ties, so timers due at the same moment run in the order they were
  // scheduled.
  t.seq = nextSeq_++;
}

// The timer starts disabled and does not tick until setEnabled(true). Here the states of destroyed
// timers are also dropped from the list.
std::unique_ptr<VirtualClock::VirtualTimer> VirtualClock::createTimer(std::string name,
                                                                      int intervalMs,
                                                                      std::function<void()> tick) {
  auto state = std::make_shared<TimerState>();
  state->name = std::move(name);
  state->tick = std::move(tick);
  state->interval = intervalMs;
  std::erase_if(timers_, [](const auto& t) { return !t->alive; });
  timers_.push_back(state);
  return std::make_unique<VirtualTimer>(*this, std::move(state));
}

std::shared_ptr<VirtualClock::TimerState> VirtualClock::nextDue(std::int64_t until) const {
  std::shared_ptr<TimerState> next;
  for (const auto& t : timers_) {
    // A running timer is skipped, so a tick that calls processEvents cannot enter itself again. An
    // interval of zero or less never ticks, which also keeps runDue from looping forever.
    if (!t->alive || !t->enabled || t->running || t->interval <= 0 || t->due > until) continue;
    if (!next || t->due < next->due || (t->due == next->due && t->seq < next->seq)) next = t;
  }
  return next;
}

void VirtualClock::run(TimerState& t) {
  // Time never runs backwards: an overdue timer ticks at the present time.
  now_ = std::max(now_, t.due);
  // The next interval counts from this tick's due time; a tick that starts a fresh interval
  // from inside itself (setInterval, re-enable) overrides it.
  t.due += t.interval;
  t.seq = nextSeq_++;
  ++t.ticks;
  t.running = true;
  t.tick();
  t.running = false;
  if (!t.alive) t.tick = nullptr;
}

// With an interval of 40 enabled at time 0, advancing by 100 ticks at 40 and 80 and leaves the
// next tick due at 120. The search starts anew after each tick, because a tick may change any
// timer.
void VirtualClock::runDue(std::int64_t until) {
  // The state is held while its tick runs: the tick may destroy its timer or create others.
  while (std::shared_ptr<TimerState> next = nextDue(until)) run(*next);
}

// Jumps straight to the next due tick, however far off; false means that no timer can tick.
bool VirtualClock::step() {
  std::shared_ptr<TimerState> next = nextDue(std::numeric_limits<std::int64_t>::max());
  if (!next) return false;
  run(*next);
  return true;
}

void VirtualClock::advance(std::int64_t ms) {
  std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
  runDue(target);
  // The last tick may lie before the target, so the remaining time is added here. A negative ms
  // counts as zero.
  now_ = target;
}

void VirtualClock::processEvents() {
  ++processEventsCalls_;
  // Runs what is already due without moving time on.
  runDue(now_);
}

VirtualSite::VirtualSite(VirtualClock& clock, int twipsPerPixel)
    : clock_(clock), twipsPerPixel_(twipsPerPixel) {
  // The default factory captures this site, so the site must stay at its address while the factory
  // is in use.
  surfaceFactory_ = [this](std::string_view, bool) {
    return std::make_unique<RecordingSurface>(twipsPerPixel_);
  };
}

void VirtualSite::show() {
  shown_ = true;
  if (control_) control_->Show();
}

void VirtualSite::hide() {
  shown_ = false;
  if (control_) control_->Hide();
}

std::unique_ptr<Timer> VirtualSite::createTimer(std::string_view name, int intervalMs,
                                                std::function<void()> tick) {
  // The observers are looked up at each tick, so they can be set after the timer is created. The
  // name is copied because the view may not last.
  auto observed = [this, name = std::string(name), tick = std::move(tick)] {
    if (tickStartObserver_) tickStartObserver_(name);
    tick();
    if (tickObserver_) tickObserver_(name);
  };
  auto timer = clock_.createTimer(std::string(name), intervalMs, std::move(observed));
  // The caller owns the timer; the site notes a plain pointer for lookup by name, as it does for
  // surfaces.
  timers_.emplace_back(std::string(name), timer.get());
  return timer;
}

std::unique_ptr<Surface> VirtualSite::createSurface(std::string_view name, bool visible) {
  auto surface = surfaceFactory_(name, visible);
  surfaces_.emplace_back(std::string(name), surface.get());
  return surface;
}

// Of several timers with the same name, the first one created is returned.
VirtualClock::VirtualTimer* VirtualSite::timer(std::string_view name) const {
  for (const auto& [n, t] : timers_)
    if (n == name) return t;
  return nullptr;
}

Surface* VirtualSite::surface(std::string_view name) const {
  for (const auto& [n, s] : surfaces_)
    if (n == name) return s;
  return nullptr;
}

void VirtualSite::setExtent(int widthTwips, int heightTwips) {
  width_ = widthTwips;
  height_ = heightTwips;
  ++resizeCount_;
  // The new size is stored before the control hears of it, so its Resize can read it.
  if (control_) control_->Resize();
}

void VirtualSite::messageBox(std::string_view text) {
  keep({SiteRecord::Kind::MessageBox, std::string(text), 0, {}});
  if (printMessages_) std::cerr << text << '\n';
}

void VirtualSite::propertyChanged(std::string_view key) {
  keep({SiteRecord::Kind::PropertyChanged, std::string(key), 0, {}});
}

void VirtualSite::raiseEvent(int dispid, std::span<const Variant> args) {
  // The arguments are copied, as the span only refers to the caller's values. The event is logged
  // before the sinks run, so it precedes whatever they cause.
  keep({SiteRecord::Kind::Event, {}, dispid, {args.begin(), args.end()}});
  // A sink may disconnect itself while it handles the event.
  const std::vector<EventSink*> sinks = sinks_;
  for (EventSink* sink : sinks) sink->invoke(dispid, args);
}

void VirtualSite::keep(SiteRecord record) {
  records_.push_back(std::move(record));
  // The record is already in the list when the observer is called.
  if (recordObserver_) recordObserver_(records_.back());
}

std::vector<std::string> VirtualSite::messages() const {
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.kind == SiteRecord::Kind::MessageBox) out.push_back(r.text);
  return out;
}

std::vector<std::string> VirtualSite::notifications() const {
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.kind == SiteRecord::Kind::PropertyChanged) out.push_back(r.text);
  return out;
}

std::vector<int> VirtualSite::eventIds() const {
  std::vector<int> out;
  for (const auto& r : records_)
    if (r.kind == SiteRecord::Kind::Event) out.push_back(r.dispid);
  return out;
}

// Collects the argument of each event numbered 3 that carries exactly one Long, in the order
// raised; other shapes are passed over.
std::vector<std::int32_t> VirtualSite::framesPerSecond() const {
  std::vector<std::int32_t> out;
  for (const auto& r : records_)
    if (r.kind == SiteRecord::Kind::Event && r.dispid == 3 && r.args.size() == 1 &&
        r.args[0].isLong())
      out.push_back(r.args[0].asLong());
  return out;
}

}  // namespace host
