// SPDX-License-Identifier: MIT
// A main loop for the sound client library that runs only when its owner calls it, on the
// owner's thread. The library's own loop keeps a pipe so that other threads can wake it from a
// wait, and writes to it and drains it on every round even when no one else is there; this loop
// has no other thread to expect, so it has no pipe: a round polls the descriptors once and
// dispatches what is ready.
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <memory>
#include <vector>

namespace mixer {

class PollLoop {
 public:
  PollLoop();
  // Frees every event still registered, calling their destroy callbacks, as the library's own
  // loop does when it is freed.
  ~PollLoop();
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  pa_mainloop_api* api() { return &api_; }

  // One round: the enabled deferred events, then every descriptor that is ready, then every
  // timer that is due, then the deferred events that those enabled. With wait, and nothing
  // deferred, the poll waits for a descriptor or the next timer (for ever when there is no
  // timer). Returns the number of callbacks made; a round that dispatched nothing found
  // nothing ready. A round allocates nothing once the events are registered.
  int iterate(bool wait);

  // Whether the last round left nothing that another round would find at once: it dispatched
  // no timer and no descriptor but eventfd semaphores and those marked as drained by their
  // callbacks (below). The library drains what such a
  // semaphore signals (its shared-memory channel with the server) before the callback returns,
  // while a socket may hold the rest of a packet after one callback has read a part.
  bool settled() const { return settled_; }
  // Marks an event made on this loop whose callback takes in everything its descriptor holds,
  // as for an eventfd: a round that dispatched it is settled all the same.
  void drainsWhenDispatched(pa_io_event* e);
  // Whether nothing but its descriptors waits: no deferred event and no timer is enabled.
  bool quiet() const;

  struct Io;
  struct Time;
  struct Defer;

 private:
  template <class Event>
  void sweep(std::vector<std::unique_ptr<Event>>& events);
  void sweepAll();
  int runDeferred();
  int pollTimeout(bool wait) const;

  pa_mainloop_api api_;
  std::vector<std::unique_ptr<Io>> ios_;
  std::vector<std::unique_ptr<Time>> times_;
  std::vector<std::unique_ptr<Defer>> defers_;
  std::vector<pollfd> pollFds_;  // kept between rounds, so a round allocates nothing
  std::vector<Io*> polled_;      // the event of each entry of pollFds_
  bool dead_ = false;            // an event was freed and waits for the sweep
  unsigned round_ = 0;
  bool settled_ = true;

  friend struct PollLoopAccess;
};

}  // namespace mixer
