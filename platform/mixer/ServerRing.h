// SPDX-License-Identifier: MIT
// The ring in shared memory that a sound server on this machine may offer a client in place of
// its socket, seen from the client: what the server writes there is read with no system call.
//
// The server makes the ring in a shared-memory segment of its own, "/pulse-shm-<id>", and says
// where in it the ring lies. The ring's header holds two byte counts, one for each way, two
// semaphores, the ring's capacity, and where in the block each way's bytes lie:
//
//   int count[2];                         bytes waiting: client to server, server to client
//   struct { int waiting, signalled, inPipe; } semaphore[2];   the same two ways
//   int capacity, clientToServer, serverToClient;              offsets from the header
//
// A side that writes adds to the count and, if the other side's semaphore was not signalled yet
// and the other side waits, writes to that semaphore's eventfd. A side that reads subtracts, and
// tells the writer only when the ring was full. A client that never waits costs the server no
// system call either: after the first write the semaphore stays signalled.
//
// Only the server-to-client way is used here: what the client sends goes on the socket, which
// the server reads as well. Every count read from the shared block is checked against the
// capacity taken at the start, so a block written wrongly ends the ring, not the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mixer {

class ServerRing {
 public:
  // Maps the `length` bytes at `offset` of the segment `segment`, owned by this user, and takes
  // the ring from its header; the segment's name is `prefix` and its number (tests name theirs
  // otherwise, so that no sound client takes them for a server's); `serverFd` and `clientFd` are
  // the eventfds of the semaphores the server waits on and the client may wait on. Both are closed
  // when the ring goes, also when it cannot be made: null then, with the reason in `why`.
  static std::unique_ptr<ServerRing> attach(const char* prefix, std::uint32_t segment,
                                            std::uint32_t offset, std::uint32_t length,
                                            int serverFd, int clientFd, std::string& why);
  static constexpr const char* kServerPrefix = "/pulse-shm-";
  ~ServerRing();
  ServerRing(const ServerRing&) = delete;
  ServerRing& operator=(const ServerRing&) = delete;

  // Bytes the server has written that are not read yet; -1 when the count is not one the ring
  // can hold, and the ring is broken.
  long waiting() const;
  // Copies up to `n` waiting bytes into `into` and frees their room, telling the server when the
  // ring was full; the number copied, or -1 when the ring is broken.
  long read(std::uint8_t* into, std::size_t n);

  // For a wait on wakeFd(): after prepareWait() the server's next write makes it readable.
  // Returns whether bytes wait already (then read them instead of waiting).
  bool prepareWait();
  int wakeFd() const { return clientFd_; }
  // Takes what the server wrote to wakeFd(), so that it stops being readable; nothing, without a
  // system call, when it wrote nothing.
  void clearWake();

  static constexpr std::size_t kHeaderBytes = 44;  // eleven ints

 private:
  ServerRing() = default;
  int* word(std::size_t index) const;

  std::uint8_t* map_ = nullptr;  // the pages holding the block
  std::size_t mapLength_ = 0;
  std::uint8_t* block_ = nullptr;
  const std::uint8_t* in_ = nullptr;  // the server-to-client bytes
  long capacity_ = 0;
  long readIndex_ = 0;
  int serverFd_ = -1, clientFd_ = -1;
  bool broken_ = false;
  bool waits_ = false;  // counted among the semaphore's waiters
};

}  // namespace mixer
