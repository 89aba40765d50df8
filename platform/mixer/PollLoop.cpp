// SPDX-License-Identifier: MIT
#include "platform/mixer/PollLoop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace mixer {

// Each event is the handle the library holds for it (Handle).
struct PollLoop::Io {
  using Handle = pa_io_event;
  PollLoop* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
  bool semaphore = false;  // an eventfd
  bool drains = false;     // its callback takes in all its descriptor holds
};

struct PollLoop::Time {
  using Handle = pa_time_event;
  PollLoop* loop;
  bool enabled;
  pa_usec_t due;  // on the monotonic clock, in microseconds
  pa_time_event_cb_t callback;
  void* userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct PollLoop::Defer {
  using Handle = pa_defer_event;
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

// Read once, when the event is made: /proc names an eventfd "anon_inode:[eventfd]". Where it
// cannot tell, the descriptor counts as one that may hold more.
bool isEventFd(int fd) {
  char path[48], target[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(path, target, sizeof target);
  static constexpr char kEventFd[] = "anon_inode:[eventfd]";
  return n == ssize_t(sizeof kEventFd - 1) && std::memcmp(target, kEventFd, size_t(n)) == 0;
}

pa_io_event_flags_t ioFlags(short revents) {
  return pa_io_event_flags_t((revents & POLLIN ? PA_IO_EVENT_INPUT : 0) |
                             (revents & POLLOUT ? PA_IO_EVENT_OUTPUT : 0) |
                             (revents & (POLLHUP | POLLNVAL) ? PA_IO_EVENT_HANGUP : 0) |
                             (revents & POLLERR ? PA_IO_EVENT_ERROR : 0));
}

}  // namespace

// The table the library calls through.
struct PollLoopAccess {
  static PollLoop* loopOf(pa_mainloop_api* a) { return static_cast<PollLoop*>(a->userdata); }
  template <class Event>
  static Event* of(typename Event::Handle* h) {
    return reinterpret_cast<Event*>(h);
  }
  template <class Event>
  static typename Event::Handle* handle(Event& e) {
    return reinterpret_cast<typename Event::Handle*>(&e);
  }
  template <class Event>
  static typename Event::Handle* add(std::vector<std::unique_ptr<Event>>& events, Event e) {
    events.push_back(std::make_unique<Event>(e));
    return handle(*events.back());
  }

  static pa_io_event* ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events,
                            pa_io_event_cb_t cb, void* userdata) {
    PollLoop* loop = loopOf(a);
    // The library frees the event of its socket each time the socket is ready both ways, and
    // makes it again once it has read from it, in the same round: on a server that sends the
    // levels through the socket, a few times a read. The freed event, not swept yet, is taken
    // up again, its end said as the sweep would have said it, with what is known of its
    // descriptor: no allocation and no look-up in /proc.
    for (const auto& e : loop->ios_) {
      if (!e->dead || e->fd != fd) continue;
      destroyed(a, *e);
      const bool semaphore = e->semaphore;
      *e = PollLoop::Io{loop, fd, events, cb, userdata};
      e->semaphore = semaphore;
      return handle(*e);
    }
    PollLoop::Io io{loop, fd, events, cb, userdata};
    io.semaphore = isEventFd(fd);
    return add(loop->ios_, io);
  }
  static void ioEnable(pa_io_event* e, pa_io_event_flags_t events) {
    of<PollLoop::Io>(e)->events = events;
  }

  static pa_time_event* timeNew(pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb,
                                void* userdata) {
    PollLoop* loop = loopOf(a);
    return add(loop->times_,
               PollLoop::Time{loop, tv != nullptr, tv ? monotonicTime(tv) : 0, cb, userdata});
  }
  static void timeRestart(pa_time_event* e, const timeval* tv) {
    PollLoop::Time* t = of<PollLoop::Time>(e);
    t->enabled = tv != nullptr;
    if (tv) t->due = monotonicTime(tv);
  }

  static pa_defer_event* deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) {
    PollLoop* loop = loopOf(a);
    return add(loop->defers_, PollLoop::Defer{loop, true, cb, userdata});
  }
  static void deferEnable(pa_defer_event* e, int on) { of<PollLoop::Defer>(e)->enabled = on != 0; }

  // A freed event stays until the sweep, which calls its destroy callback.
  template <class Event>
  static void release(typename Event::Handle* h) {
    of<Event>(h)->dead = true;
    of<Event>(h)->loop->dead_ = true;
  }
  template <class Event>
  static void setDestroy(typename Event::Handle* h, decltype(Event::destroy) cb) {
    of<Event>(h)->destroy = cb;
  }
  template <class Event>
  static void destroyed(pa_mainloop_api* a, Event& e) {
    if (e.destroy) e.destroy(a, handle(e), e.userdata);
  }

  // Nothing runs the loop but its owner, so there is no run to leave.
  static void quit(pa_mainloop_api*, int) {}
};

PollLoop::PollLoop() {
  using A = PollLoopAccess;
  api_ = pa_mainloop_api{this,
                         A::ioNew,
                         A::ioEnable,
                         A::release<Io>,
                         A::setDestroy<Io>,
                         A::timeNew,
                         A::timeRestart,
                         A::release<Time>,
                         A::setDestroy<Time>,
                         A::deferNew,
                         A::deferEnable,
                         A::release<Defer>,
                         A::setDestroy<Defer>,
                         A::quit};
}

PollLoop::~PollLoop() {
  // A destroy callback may free or even make further events: sweep until none are left.
  while (!ios_.empty() || !times_.empty() || !defers_.empty()) {
    for (auto& e : ios_) e->dead = true;
    for (auto& e : times_) e->dead = true;
    for (auto& e : defers_) e->dead = true;
    dead_ = true;
    sweepAll();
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
    e.callback(&api_, PollLoopAccess::handle(e), e.userdata);
    ++n;
  }
  return n;
}

bool PollLoop::quiet() const {
  for (const auto& e : defers_)
    if (!e->dead && e->enabled) return false;
  for (const auto& e : times_)
    if (!e->dead && e->enabled) return false;
  return true;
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

void PollLoop::drainsWhenDispatched(pa_io_event* e) {
  if (e) PollLoopAccess::of<Io>(e)->drains = true;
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
  settled_ = true;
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
    // Only what it asks for now: a callback before it may have made it again, asking for less.
    const auto flags = pa_io_event_flags_t(ioFlags(pollFds_[i].revents) &
                                           (e.events | PA_IO_EVENT_HANGUP | PA_IO_EVENT_ERROR));
    if (!flags) continue;
    e.callback(&api_, PollLoopAccess::handle(e), e.fd, flags, e.userdata);
    ++dispatched;
    settled_ = settled_ && (e.semaphore || e.drains);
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
    e.callback(&api_, PollLoopAccess::handle(e), &tv, e.userdata);
    ++dispatched;
    settled_ = false;
  }

  // What the callbacks left for later runs now: the next poll would otherwise find nothing and
  // leave it to the next round.
  dispatched += runDeferred();
  sweepAll();
  return dispatched;
}

}  // namespace mixer
