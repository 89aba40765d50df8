// SPDX-License-Identifier: MIT
#include "platform/mixer/PollLoop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace mixer {

struct PollLoop::Io {
  PollLoop* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct PollLoop::Time {
  PollLoop* loop;
  bool enabled;
  pa_usec_t due;  // on the monotonic clock, in microseconds
  pa_time_event_cb_t callback;
  void* userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct PollLoop::Defer {
  PollLoop* loop;
  bool enabled;
  pa_defer_event_cb_t callback;
  void* userdata;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
  unsigned lastRound = 0;  // the round it last ran in
};

namespace {

// How the client library marks a time on its monotonic clock in a struct timeval: a bit of
// tv_usec no microsecond count reaches. Times without it are on the wall clock.
constexpr suseconds_t kMonotonicMark = suseconds_t(1) << 30;

pa_usec_t monotonicTime(const timeval* tv) {
  timeval t = *tv;
  if (t.tv_usec & kMonotonicMark) {
    t.tv_usec &= ~kMonotonicMark;
    return pa_timeval_load(&t);
  }
  timeval wallNow;
  pa_gettimeofday(&wallNow);
  const pa_usec_t wall = pa_timeval_load(&t), nowWall = pa_timeval_load(&wallNow);
  const pa_usec_t now = pa_rtclock_now();
  if (wall >= nowWall) return now + (wall - nowWall);
  return now - std::min(now, nowWall - wall);
}

short pollEvents(pa_io_event_flags_t flags) {
  return short(
      (flags & PA_IO_EVENT_INPUT ? POLLIN : 0) | (flags & PA_IO_EVENT_OUTPUT ? POLLOUT : 0) |
      (flags & PA_IO_EVENT_HANGUP ? POLLHUP : 0) | (flags & PA_IO_EVENT_ERROR ? POLLERR : 0));
}

pa_io_event_flags_t ioFlags(short revents) {
  return pa_io_event_flags_t((revents & POLLIN ? PA_IO_EVENT_INPUT : 0) |
                             (revents & POLLOUT ? PA_IO_EVENT_OUTPUT : 0) |
                             (revents & (POLLHUP | POLLNVAL) ? PA_IO_EVENT_HANGUP : 0) |
                             (revents & POLLERR ? PA_IO_EVENT_ERROR : 0));
}

}  // namespace

// The table the library calls through. The library's handles are these events themselves.
struct PollLoopAccess {
  static PollLoop* loopOf(pa_mainloop_api* a) { return static_cast<PollLoop*>(a->userdata); }
  static PollLoop::Io* io(pa_io_event* e) { return reinterpret_cast<PollLoop::Io*>(e); }
  static PollLoop::Time* time(pa_time_event* e) { return reinterpret_cast<PollLoop::Time*>(e); }
  static PollLoop::Defer* defer(pa_defer_event* e) { return reinterpret_cast<PollLoop::Defer*>(e); }

  static pa_io_event* ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events,
                            pa_io_event_cb_t cb, void* userdata) {
    PollLoop* loop = loopOf(a);
    loop->ios_.push_back(
        std::make_unique<PollLoop::Io>(PollLoop::Io{loop, fd, events, cb, userdata}));
    return reinterpret_cast<pa_io_event*>(loop->ios_.back().get());
  }
  static void ioEnable(pa_io_event* e, pa_io_event_flags_t events) { io(e)->events = events; }
  static void ioFree(pa_io_event* e) {
    io(e)->dead = true;
    io(e)->loop->dead_ = true;
  }
  static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { io(e)->destroy = cb; }

  static pa_time_event* timeNew(pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb,
                                void* userdata) {
    PollLoop* loop = loopOf(a);
    loop->times_.push_back(std::make_unique<PollLoop::Time>(
        PollLoop::Time{loop, tv != nullptr, tv ? monotonicTime(tv) : 0, cb, userdata}));
    return reinterpret_cast<pa_time_event*>(loop->times_.back().get());
  }
  static void timeRestart(pa_time_event* e, const timeval* tv) {
    time(e)->enabled = tv != nullptr;
    if (tv) time(e)->due = monotonicTime(tv);
  }
  static void timeFree(pa_time_event* e) {
    time(e)->dead = true;
    time(e)->loop->dead_ = true;
  }
  static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) {
    time(e)->destroy = cb;
  }

  static pa_defer_event* deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) {
    PollLoop* loop = loopOf(a);
    loop->defers_.push_back(
        std::make_unique<PollLoop::Defer>(PollLoop::Defer{loop, true, cb, userdata}));
    return reinterpret_cast<pa_defer_event*>(loop->defers_.back().get());
  }
  static void deferEnable(pa_defer_event* e, int on) { defer(e)->enabled = on != 0; }
  static void deferFree(pa_defer_event* e) {
    defer(e)->dead = true;
    defer(e)->loop->dead_ = true;
  }
  static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) {
    defer(e)->destroy = cb;
  }

  // Nothing runs the loop but its owner, so there is no run to leave.
  static void quit(pa_mainloop_api*, int) {}

  static void destroyed(pa_mainloop_api* a, PollLoop::Io& e) {
    if (e.destroy) e.destroy(a, reinterpret_cast<pa_io_event*>(&e), e.userdata);
  }
  static void destroyed(pa_mainloop_api* a, PollLoop::Time& e) {
    if (e.destroy) e.destroy(a, reinterpret_cast<pa_time_event*>(&e), e.userdata);
  }
  static void destroyed(pa_mainloop_api* a, PollLoop::Defer& e) {
    if (e.destroy) e.destroy(a, reinterpret_cast<pa_defer_event*>(&e), e.userdata);
  }
};

PollLoop::PollLoop() {
  using A = PollLoopAccess;
  api_ = pa_mainloop_api{this,
                         A::ioNew,
                         A::ioEnable,
                         A::ioFree,
                         A::ioSetDestroy,
                         A::timeNew,
                         A::timeRestart,
                         A::timeFree,
                         A::timeSetDestroy,
                         A::deferNew,
                         A::deferEnable,
                         A::deferFree,
                         A::deferSetDestroy,
                         A::quit};
}

PollLoop::~PollLoop() {
  for (auto& e : ios_) e->dead = true;
  for (auto& e : times_) e->dead = true;
  for (auto& e : defers_) e->dead = true;
  // A destroy callback may free or even make further events: sweep until none are left.
  while (!ios_.empty() || !times_.empty() || !defers_.empty()) {
    dead_ = true;
    sweepAll();
    for (auto& e : ios_) e->dead = true;
    for (auto& e : times_) e->dead = true;
    for (auto& e : defers_) e->dead = true;
  }
}

// Events are removed only here, between dispatches, so a callback may free any event, its own
// included, and the handle stays valid until the round is over.
template <class Event>
void PollLoop::sweep(std::vector<std::unique_ptr<Event>>& events) {
  for (std::size_t i = 0; i < events.size();) {
    if (!events[i]->dead) {
      ++i;
      continue;
    }
    std::unique_ptr<Event> gone = std::move(events[i]);
    events.erase(events.begin() + std::ptrdiff_t(i));
    PollLoopAccess::destroyed(&api_, *gone);
  }
}

void PollLoop::sweepAll() {
  while (dead_) {
    dead_ = false;
    sweep(ios_);
    sweep(times_);
    sweep(defers_);
  }
}

int PollLoop::runDeferred() {
  int n = 0;
  // Events made during the pass wait for the next one; none runs twice in a round.
  const std::size_t count = defers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Defer& e = *defers_[i];
    if (e.dead || !e.enabled || e.lastRound == round_) continue;
    e.lastRound = round_;
    e.callback(&api_, reinterpret_cast<pa_defer_event*>(&e), e.userdata);
    ++n;
  }
  return n;
}

int PollLoop::pollTimeout(bool wait) const {
  if (!wait) return 0;
  for (const auto& e : defers_)
    if (!e->dead && e->enabled) return 0;
  pa_usec_t next = PA_USEC_INVALID;
  for (const auto& e : times_)
    if (!e->dead && e->enabled) next = std::min(next, e->due);
  if (next == PA_USEC_INVALID) return -1;
  const pa_usec_t now = pa_rtclock_now();
  if (next <= now) return 0;
  // Rounded up, so the timer is due when the poll returns.
  const pa_usec_t ms = (next - now + PA_USEC_PER_MSEC - 1) / PA_USEC_PER_MSEC;
  return int(std::min<pa_usec_t>(ms, INT_MAX));
}

int PollLoop::iterate(bool wait) {
  ++round_;
  int dispatched = runDeferred();
  sweepAll();

  pollFds_.clear();
  polled_.clear();
  for (const auto& e : ios_) {
    if (e->dead) continue;
    pollFds_.push_back(pollfd{e->fd, pollEvents(e->events), 0});
    polled_.push_back(e.get());
  }
  const int timeout = dispatched > 0 ? 0 : pollTimeout(wait);
  int ready;
  do {
    ready = ::poll(pollFds_.data(), nfds_t(pollFds_.size()), timeout);
  } while (ready < 0 && errno == EINTR && timeout == 0);
  for (std::size_t i = 0; ready > 0 && i < pollFds_.size(); ++i) {
    if (!pollFds_[i].revents) continue;
    --ready;
    Io& e = *polled_[i];
    if (e.dead) continue;  // freed by a callback before it
    e.callback(&api_, reinterpret_cast<pa_io_event*>(&e), e.fd, ioFlags(pollFds_[i].revents),
               e.userdata);
    ++dispatched;
  }

  const pa_usec_t now = pa_rtclock_now();
  const std::size_t timers = times_.size();
  for (std::size_t i = 0; i < timers; ++i) {
    Time& e = *times_[i];
    if (e.dead || !e.enabled || e.due > now) continue;
    e.enabled = false;  // a timer fires once; its callback may restart it
    timeval tv;
    pa_timeval_store(&tv, e.due);
    tv.tv_usec |= kMonotonicMark;
    e.callback(&api_, reinterpret_cast<pa_time_event*>(&e), &tv, e.userdata);
    ++dispatched;
  }

  // What the callbacks left for later runs now: the next poll would otherwise find nothing and
  // leave it to the next round.
  dispatched += runDeferred();
  sweepAll();
  return dispatched;
}

}  // namespace mixer
