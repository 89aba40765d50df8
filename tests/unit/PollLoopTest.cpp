// SPDX-License-Identifier: MIT
// The sound client's loop that runs only when called: descriptors, deferred events and timers
// are dispatched as the client library expects of a main loop, events may be freed from inside
// any callback, and a round allocates nothing.
#include "platform/mixer/PollLoop.h"

#include <gtest/gtest.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "tests/unit/AllocationCounter.h"

namespace {

using mixer::PollLoop;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
  void put() const { ASSERT_EQ(::write(write, "x", 1), 1); }
  void take() const {
    char c;
    ASSERT_EQ(::read(read, &c, 1), 1);
  }
};

// What the callbacks saw, and what they are to do.
struct Log {
  std::vector<pa_io_event_flags_t> io;
  int deferred = 0, timers = 0, destroyed = 0;
  const Pipe* drain = nullptr;
  pa_defer_event* enableOnInput = nullptr;
  bool deferDisablesItself = false;
  bool ioFreesItself = false;
  bool ioMakesItselfAgain = false;  // frees itself and makes a new event for its descriptor
  pa_time_event* alsoFree = nullptr;
  pa_usec_t firedAt = 0;
};

void onIo(pa_mainloop_api* a, pa_io_event* e, int fd, pa_io_event_flags_t flags, void* user) {
  auto* log = static_cast<Log*>(user);
  log->io.push_back(flags);
  if (log->drain) log->drain->take();
  if (log->enableOnInput) a->defer_enable(log->enableOnInput, 1);
  if (log->ioMakesItselfAgain) {
    a->io_free(e);
    a->io_new(a, fd, PA_IO_EVENT_INPUT, onIo, user);
  }
  if (log->ioFreesItself) {
    a->io_free(e);
    if (log->alsoFree) a->time_free(log->alsoFree);
  }
}

void onDefer(pa_mainloop_api* a, pa_defer_event* e, void* user) {
  auto* log = static_cast<Log*>(user);
  ++log->deferred;
  if (log->deferDisablesItself) a->defer_enable(e, 0);
}

void onTime(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
  auto* log = static_cast<Log*>(user);
  ++log->timers;
  log->firedAt = pa_rtclock_now();
}

// Takes in an eventfd's count, then frees its event and makes a new one for the descriptor.
void onSemaphoreMadeAgain(pa_mainloop_api* a, pa_io_event* e, int fd, pa_io_event_flags_t,
                          void* user) {
  std::uint64_t count = 0;
  if (::read(fd, &count, sizeof count) == ssize_t(sizeof count)) ++*static_cast<int*>(user);
  a->io_free(e);
  a->io_new(a, fd, PA_IO_EVENT_INPUT, onSemaphoreMadeAgain, user);
}

template <class Event>
void countDestroy(pa_mainloop_api*, Event*, void* user) {
  ++static_cast<Log*>(user)->destroyed;
}

// A wall-clock time `ms` from now, the form the client library uses for a loop not its own.
timeval inMs(int ms) {
  timeval tv;
  pa_gettimeofday(&tv);
  return *pa_timeval_add(&tv, pa_usec_t(ms) * PA_USEC_PER_MSEC);
}

struct PollLoopTest : testing::Test {
  PollLoop loop;
  pa_mainloop_api* a = loop.api();
  Pipe pipe;
  Log log;
};

TEST_F(PollLoopTest, ADescriptorIsDispatchedWhenReadyWithWhatItIsReadyFor) {
  log.drain = &pipe;
  pa_io_event* e = a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &log);

  EXPECT_EQ(loop.iterate(false), 0);  // nothing to read
  pipe.put();
  EXPECT_EQ(loop.iterate(false), 1);
  ASSERT_EQ(log.io.size(), 1u);
  EXPECT_EQ(log.io[0], PA_IO_EVENT_INPUT);
  EXPECT_EQ(loop.iterate(false), 0);  // drained

  // Asked for nothing, a ready descriptor is not dispatched, until it is asked for again.
  a->io_enable(e, PA_IO_EVENT_NULL);
  pipe.put();
  EXPECT_EQ(loop.iterate(false), 0);
  a->io_enable(e, PA_IO_EVENT_INPUT);
  EXPECT_EQ(loop.iterate(false), 1);

  // The write end is always ready for output; a closed peer reads as hung up.
  Log writer;
  a->io_new(a, pipe.write, PA_IO_EVENT_OUTPUT, onIo, &writer);
  EXPECT_EQ(loop.iterate(false), 1);
  ASSERT_EQ(writer.io.size(), 1u);
  EXPECT_EQ(writer.io[0], PA_IO_EVENT_OUTPUT);
}

TEST_F(PollLoopTest, ARoundThatTookInOnlyAnEventfdIsSettled) {
  const int semaphore = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(semaphore, 0);
  Log signalled;
  a->io_new(a, semaphore, PA_IO_EVENT_INPUT, onIo, &signalled);
  log.drain = &pipe;
  a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &log);
  const std::uint64_t one = 1;
  std::uint64_t count = 0;

  ASSERT_EQ(::write(semaphore, &one, sizeof one), ssize_t(sizeof one));
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_TRUE(loop.settled());
  ASSERT_EQ(::read(semaphore, &count, sizeof count), ssize_t(sizeof count));

  // A pipe or socket may hold more than one callback reads, and so may a timer's doing.
  pipe.put();
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_FALSE(loop.settled());
  const timeval now = inMs(0);
  a->time_new(a, &now, onTime, &log);
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_FALSE(loop.settled());
  EXPECT_EQ(loop.iterate(false), 0);
  EXPECT_TRUE(loop.settled());
  ::close(semaphore);
}

TEST_F(PollLoopTest, DeferredEventsRunEveryRoundWhileEnabledAndInTheRoundThatEnabledThem) {
  pa_defer_event* d = a->defer_new(a, onDefer, &log);  // enabled when made
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_EQ(log.deferred, 2);
  a->defer_enable(d, 0);
  EXPECT_EQ(loop.iterate(false), 0);

  // A descriptor's callback defers work: it runs before the round returns, so the next round
  // finds nothing left to do.
  Log io;
  io.drain = &pipe;
  io.enableOnInput = d;
  log.deferDisablesItself = true;
  a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &io);
  pipe.put();
  EXPECT_EQ(loop.iterate(false), 2);
  EXPECT_EQ(log.deferred, 3);
  EXPECT_EQ(loop.iterate(false), 0);
}

TEST_F(PollLoopTest, ATimerFiresOnceWhenDueAndAWaitingRoundWaitsForIt) {
  const timeval due = inMs(30);
  const pa_usec_t dueNow = pa_rtclock_now() + 30 * PA_USEC_PER_MSEC;
  pa_time_event* t = a->time_new(a, &due, onTime, &log);
  EXPECT_EQ(loop.iterate(false), 0);  // not due yet

  while (log.timers == 0) loop.iterate(true);
  // Never early (the wall clock and the monotonic one are read a moment apart).
  EXPECT_GE(log.firedAt + PA_USEC_PER_MSEC, dueNow);
  EXPECT_EQ(loop.iterate(false), 0);  // once only
  EXPECT_EQ(log.timers, 1);

  const timeval again = inMs(0);
  a->time_restart(t, &again);
  EXPECT_EQ(loop.iterate(false), 1);
  a->time_restart(t, nullptr);  // stopped
  EXPECT_EQ(loop.iterate(false), 0);
  EXPECT_EQ(log.timers, 2);
}

TEST(PollLoop, EventsFreedInsideACallbackAreDestroyedOnceAndTheRestWithTheLoop) {
  Log log;
  Pipe pipe;
  {
    PollLoop loop;
    pa_mainloop_api* a = loop.api();
    const timeval later = inMs(60000);
    pa_time_event* timer = a->time_new(a, &later, onTime, &log);
    a->time_set_destroy(timer, countDestroy<pa_time_event>);
    pa_io_event* io = a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &log);
    a->io_set_destroy(io, countDestroy<pa_io_event>);
    pa_defer_event* d = a->defer_new(a, onDefer, &log);
    a->defer_enable(d, 0);
    a->defer_set_destroy(d, countDestroy<pa_defer_event>);

    log.drain = &pipe;
    log.ioFreesItself = true;
    log.alsoFree = timer;
    pipe.put();
    EXPECT_EQ(loop.iterate(false), 1);
    EXPECT_EQ(log.destroyed, 2);  // the descriptor and the timer
    pipe.put();
    EXPECT_EQ(loop.iterate(false), 0);  // the freed descriptor is gone
    EXPECT_EQ(log.destroyed, 2);
  }
  EXPECT_EQ(log.destroyed, 3);  // the deferred event, with the loop
}

TEST_F(PollLoopTest, ARoundAllocatesNothingOnceTheEventsAreThere) {
  log.drain = &pipe;
  a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &log);
  a->io_new(a, pipe.write, PA_IO_EVENT_NULL, onIo, &log);
  const timeval later = inMs(60000);
  a->time_new(a, &later, onTime, &log);
  log.io.reserve(100);
  pipe.put();
  loop.iterate(false);  // the first round sizes the poll list
  const std::uint64_t before = testing_support::allocationCount();
  for (int i = 0; i < 50; ++i) {
    pipe.put();
    loop.iterate(false);
    loop.iterate(false);
  }
  EXPECT_EQ(testing_support::allocationCount(), before);
  EXPECT_EQ(log.io.size(), 51u);
}

TEST_F(PollLoopTest, AnEventMadeAgainForItsDescriptorInTheRoundItWasFreedCostsNoAllocation) {
  // As the client library does with its socket: each callback frees the event and makes a new
  // one, asking for less.
  log.drain = &pipe;
  log.ioMakesItselfAgain = true;
  pa_io_event* first = a->io_new(a, pipe.read, PA_IO_EVENT_INPUT, onIo, &log);
  a->io_set_destroy(first, countDestroy<pa_io_event>);
  log.io.reserve(100);
  pipe.put();
  EXPECT_EQ(loop.iterate(false), 1);
  EXPECT_EQ(log.destroyed, 1);  // the end of the first, said once
  const std::uint64_t before = testing_support::allocationCount();
  for (int i = 0; i < 50; ++i) {
    pipe.put();
    EXPECT_EQ(loop.iterate(false), 1);
    EXPECT_EQ(loop.iterate(false), 0);  // one event for the descriptor, not two
  }
  EXPECT_EQ(testing_support::allocationCount(), before);
  EXPECT_EQ(log.io.size(), 51u);

  // What is known of an eventfd stays with the event made again: a round that took in only it
  // is settled, each time.
  const int semaphore = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(semaphore, 0);
  int signalled = 0;
  a->io_new(a, semaphore, PA_IO_EVENT_INPUT, onSemaphoreMadeAgain, &signalled);
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(semaphore, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(loop.iterate(false), 1);
    EXPECT_TRUE(loop.settled());
  }
  EXPECT_EQ(signalled, 3);
  ::close(semaphore);
}

}  // namespace
