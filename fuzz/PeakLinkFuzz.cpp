// SPDX-License-Identifier: MIT
// The peak link's reading of what a server sends, under libFuzzer: a server of the fuzzer's own
// on a Unix socket answers the link's introduction and its one stream as a real one would, then
// sends the input, cut into pieces as the input's first byte says, so that packets and samples
// also arrive split. Its top bit has the link offer shared memory and the server take it, so
// that the frames of shared memory are read as from a server that may send them. Whatever comes,
// the link must end up reading on or broken, never read beyond what it was sent, and never tell of
// a stream it does not have.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mixer/PeakLink.h"

namespace {

std::string folder, socketPath;
int listener = -1;

void removeSocket() {
  unlink(socketPath.c_str());
  rmdir(folder.c_str());
}

void be(std::vector<std::uint8_t>& t, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) t.push_back(std::uint8_t(v >> shift));
}
void u32(std::vector<std::uint8_t>& t, std::uint32_t v) {
  t.push_back('L');
  be(t, v);
}
void packet(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body) {
  be(out, std::uint32_t(body.size()));
  be(out, 0xffffffff);
  be(out, 0);
  be(out, 0);
  be(out, 0);
  out.insert(out.end(), body.begin(), body.end());
}

// The answers of a server to the introduction (tag 0) and to the stream's creation (tag 2),
// which gets channel 0.
std::vector<std::uint8_t> greeting(bool sharedMemory) {
  std::vector<std::uint8_t> out, auth, created;
  u32(auth, 2);  // reply
  u32(auth, 0);
  u32(auth, 35 | (sharedMemory ? 0x80000000u : 0));
  packet(out, auth);
  u32(created, 2);
  u32(created, 2);
  for (std::uint32_t v : {0u, 7u, 0xffffffffu, 8u}) u32(created, v);
  created.insert(created.end(), {'a', 5, 2, 0, 0, 0, 50, 'm', 2, 1, 2});
  u32(created, 3);
  created.push_back('t');
  for (char c : std::string("vsink.monitor")) created.push_back(std::uint8_t(c));
  created.push_back(0);
  created.push_back('0');
  packet(out, created);
  return out;
}

struct Listener final : mixer::PeakLink::Listener {
  std::uint32_t id = 0;
  void check(std::uint32_t told) const {
    if (told != id) std::abort();  // news of a stream the link does not have
  }
  void peakReady(std::uint32_t told, bool) override { check(told); }
  void peakFailed(std::uint32_t told) override { check(told); }
  void peakSuspended(std::uint32_t told, bool) override { check(told); }
  void peakValues(std::uint32_t told, float peak) override {
    check(told);
    if (!(peak >= 0.0f)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char made[] = "/tmp/visu-fuzz-peaklink.XXXXXX";
  if (!mkdtemp(made)) std::abort();
  folder = made;
  socketPath = folder + "/native";
  std::atexit(removeSocket);
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener, 4) < 0)
    std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;  // more than the socket holds at once
  Listener told;
  mixer::PeakLink link(told);
  const bool sharedMemory = size > 0 && (data[0] & 0x80);
  if (sharedMemory) link.offerRing();
  std::string error;
  if (!link.connect(socketPath, "fuzz", error)) std::abort();
  const int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (server < 0) std::abort();
  pa_channel_map map{};
  map.channels = 2;
  map.map[0] = PA_CHANNEL_POSITION_FRONT_LEFT;
  map.map[1] = PA_CHANNEL_POSITION_FRONT_RIGHT;
  told.id = link.open("vsink.monitor", map, 50, false, 0xffffffff);
  std::vector<std::uint8_t> sent = greeting(sharedMemory);
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  if (size > 0) sent.insert(sent.end(), data + 1, data + size);
  for (std::size_t at = 0; at < sent.size() && !link.broken(); at += piece) {
    const std::size_t n = std::min(piece, sent.size() - at);
    if (write(server, sent.data() + at, n) != ssize_t(n)) break;
    link.read();
  }
  link.read();
  close(server);
  link.read();  // the end of the connection
  if (!link.broken()) std::abort();
  return 0;
}
