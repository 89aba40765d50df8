// SPDX-License-Identifier: MIT
#include "platform/mixer/ServerRing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mixer {
namespace {

// The header's ints, in order (see ServerRing.h).
enum Word : std::size_t {
  // The enumerators are indexes into the header taken as an array of ints, so their order is the
  // layout shared with the server. Eleven ints of 4 bytes make kHeaderBytes.
  kToServerCount,
  kToClientCount,
  kServerWaiting,
  kServerSignalled,
  kServerInPipe,
  kClientWaiting,
  kClientSignalled,
  kClientInPipe,
  kCapacity,
  kToServerOffset,
  kToClientOffset,
};

// The server's counters are plain ints that both sides change with full barriers.
std::atomic_ref<int> shared(int* w) {
  return std::atomic_ref<int>(*w);
}

}  // namespace

int* ServerRing::word(std::size_t index) const {
  return reinterpret_cast<int*>(block_) + index;
}

std::unique_ptr<ServerRing> ServerRing::attach(const char* prefix, std::uint32_t segment,
                                               std::uint32_t offset, std::uint32_t length,
                                               int serverFd, int clientFd, std::string& why) {
  // Takes both descriptors before any check, so every early return below closes them through the
  // destructor.
  std::unique_ptr<ServerRing> ring(new ServerRing);
  ring->serverFd_ = serverFd;
  ring->clientFd_ = clientFd;
  if (serverFd < 0 || clientFd < 0) {
    why = "the server's semaphores did not come";
    return nullptr;
  }
  if (offset % alignof(int) != 0 || length < kHeaderBytes) {
    why = "the server's ring is not where a ring can be";
    return nullptr;
  }
  char name[64];
  // The prefix is cut at 40 characters so that the number always fits: 40, up to 10 digits and the
  // terminator need 51 of the 64 bytes.
  std::snprintf(name, sizeof name, "%.40s%u", prefix, unsigned(segment));
  const int fd = ::shm_open(name, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    why = std::string("the server's shared memory does not open: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // Checks the opened object itself, not its name. The sum is made in 64 bits, as offset + length
  // could wrap in 32.
  const bool fits = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                    std::uint64_t(st.st_size) >= std::uint64_t(offset) + length;
  if (!fits) {
    ::close(fd);
    why = "the server's shared memory is not this user's, or too small for its ring";
    return nullptr;
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  // mmap takes only offsets that are multiples of the page size. With pages of 4096, an offset of
  // 5000 maps from 4096, and the block begins 904 bytes into the mapping.
  const std::size_t start = offset - offset % std::size_t(page);
  ring->mapLength_ = offset - start + length;
  void* map =
      ::mmap(nullptr, ring->mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(start));
  ::close(fd);
  if (map == MAP_FAILED) {
    why = std::string("the server's shared memory does not map: ") + std::strerror(errno);
    return nullptr;
  }
  ring->map_ = static_cast<std::uint8_t*>(map);
  ring->block_ = ring->map_ + (offset - start);

  // Taken once: later changes to the header are not believed.
  const long capacity = shared(ring->word(kCapacity)).load();
  const long toServer = shared(ring->word(kToServerOffset)).load();
  const long toClient = shared(ring->word(kToClientOffset)).load();
  // A way's bytes must start behind the header and end within the block: in a block of 1000 bytes,
  // one starting at 44 may hold at most 956.
  const auto inside = [&](long at) {
    return at >= long(kHeaderBytes) && capacity <= long(length) - at;
  };
  // The two ways may not overlap: the one that starts first must end at or before the start of the
  // other.
  if (capacity <= 0 || !inside(toServer) || !inside(toClient) ||
      (toServer < toClient ? toServer + capacity > toClient : toClient + capacity > toServer)) {
    why = "the server's ring header is not a ring's";
    return nullptr;
  }
  ring->capacity_ = capacity;
  ring->in_ = ring->block_ + toClient;
  // Waiting for good: the server writes to the eventfd only after prepareWait() has taken the
  // signal back, and never while the client just polls.
  shared(ring->word(kClientWaiting)).fetch_add(1);
  // Set only after the count was raised, so the destructor takes back just what was added; an
  // attach that failed earlier leaves the server's count alone.
  ring->waits_ = true;
  return ring;
}

ServerRing::~ServerRing() {
  // Must come before munmap, since word() points into the mapping.
  if (waits_) shared(word(kClientWaiting)).fetch_sub(1);
  if (map_) ::munmap(map_, mapLength_);
  if (serverFd_ >= 0) ::close(serverFd_);
  if (clientFd_ >= 0) ::close(clientFd_);
}

long ServerRing::waiting() const {
  if (broken_) return -1;
  const long count = shared(word(kToClientCount)).load();
  return count >= 0 && count <= capacity_ ? count : -1;
}

long ServerRing::read(std::uint8_t* into, std::size_t n) {
  long done = 0;
  while (n > 0) {
    const long count = waiting();
    if (count < 0) {
      broken_ = true;
      return -1;
    }
    // One run ends at the ring's end at the latest. With a capacity of 100, readIndex_ 90, 30
    // bytes waiting and n of 50, the first pass copies 10, the second 20 from the start, and the
    // third finds nothing.
    const long k =
        std::min({count, capacity_ - readIndex_, long(std::min(n, std::size_t(capacity_)))});
    if (k == 0) break;
    std::memcpy(into, in_ + readIndex_, std::size_t(k));
    // Subtracting gives the room back to the server, so the copy must be done by then. fetch_sub
    // returns the count from before, which shows whether the ring was full.
    const bool wasFull = shared(word(kToClientCount)).fetch_sub(int(k)) >= capacity_;
    readIndex_ = (readIndex_ + k) % capacity_;
    into += k;
    n -= std::size_t(k);
    done += k;
    if (wasFull) {
      // The server stopped writing for want of room: its semaphore, posted.
      int unsignalled = 0;
      // Posts only if this call turned the signal from 0 to 1 and the server waits; otherwise no
      // system call is made. The in-pipe count goes up before the write, so the server never finds
      // a post that is not yet counted.
      if (shared(word(kServerSignalled)).compare_exchange_strong(unsignalled, 1) &&
          shared(word(kServerWaiting)).load() > 0) {
        shared(word(kServerInPipe)).fetch_add(1);
        const std::uint64_t one = 1;
        while (::write(serverFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
      }
    }
  }
  return done;
}

void ServerRing::clearWake() {
  if (shared(word(kClientInPipe)).load() <= 0) return;
  // The eventfd is the server's open file too, so it stays blocking: it is read only once it
  // is readable (the server counts what it posts before it writes it).
  pollfd p{clientFd_, POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return;
  std::uint64_t posted = 0;
  ssize_t got;
  while ((got = ::read(clientFd_, &posted, sizeof posted)) < 0 && errno == EINTR) {
  }
  // Subtracts the value read, not 1, as one read can take several posts together.
  if (got == sizeof posted) shared(word(kClientInPipe)).fetch_sub(int(posted));
}

bool ServerRing::prepareWait() {
  clearWake();
  int signalled = 1;
  // The signal is taken back before the count is looked at. A write in between is then either seen
  // by waiting() or finds the signal at 0 and posts to the eventfd; the other way round, the
  // client could sleep with bytes in the ring.
  shared(word(kClientSignalled)).compare_exchange_strong(signalled, 0);
  // A broken count of -1 also gives true, so the caller goes on to read() and learns of it there
  // instead of waiting.
  return waiting() != 0;
}

}  // namespace mixer
