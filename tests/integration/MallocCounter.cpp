// SPDX-License-Identifier: MIT
#include "tests/integration/MallocCounter.h"

#include <atomic>
#include <cstddef>

// Counts every call to malloc, calloc and realloc, per process and per thread, then passes it to
// glibc's own allocator, so glibc's free still takes the blocks.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
std::atomic<long> all{0};
thread_local long mine = 0;
void counted() {
  // Relaxed is enough: the total stays exact, but orders no other memory between threads.
  all.fetch_add(1, std::memory_order_relaxed);
  ++mine;
}
}  // namespace

long testing_pulse::processAllocations() {
  return all.load(std::memory_order_relaxed);
}
long testing_pulse::threadAllocations() {
  return mine;
}

extern "C" void* malloc(std::size_t n) {
  counted();
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
  counted();
  return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, std::size_t n) {
  counted();
  return __libc_realloc(p, n);
}
