// SPDX-License-Identifier: MIT
// What the pulse device costs the process that reads it: a private server plays a tone, one
// handle is read every 20 ms, and each window prints the CPU time of the process per read,
// the CPU time of the read itself (the median of the window), the wakeups per second of each of
// its threads and the heap allocations per read (on the reading thread and in the whole
// process). With "pipewire" it runs on PipeWire's pulse server instead of the default kind.
// With "library" after the server's kind the peak values come through the client library, not on
// the handle's own link.
// Usage: visu_meter_cost [SECONDS_PER_WINDOW [WINDOWS [pulseaudio|pipewire [library]]]]
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/MallocCounter.h"
#include "tests/integration/PulseServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Nanoseconds on a CPU of all the process's threads so far, as the scheduler counts them (the
// clock-tick counts of /proc/self/stat are too coarse for a few microseconds a read).
long cpuNs() {
  long total = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    long ns = 0;
    if (in >> ns) total += ns;
  }
  closedir(dir);
  return total;
}

// Voluntary context switches of each thread (each one a wakeup after waiting), by its name and
// id; preemptions by other programs are not counted.
std::map<std::string, long> switches() {
  std::map<std::string, long> out;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line, name;
    long n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(6);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::stol(line.substr(24));
    }
    out[name + "/" + e->d_name] = n;
  }
  closedir(dir);
  return out;
}

// Nanoseconds on a CPU of the calling thread so far.
long threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return long(t.tv_sec) * 1'000'000'000L + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int windows = argc > 2 ? std::atoi(argv[2]) : 3;
  testing_pulse::PulseServer::Options options;
  if (argc > 3 && std::string(argv[3]) == "pipewire")
    options.kind = testing_pulse::ServerKind::PipeWire;
  else if (argc > 3)
    options.kind = testing_pulse::ServerKind::PulseAudio;
  testing_pulse::PulseServer server(options);
  if (std::string error = server.start(); !error.empty()) {
    std::fprintf(stderr, "visu_meter_cost: %s\n", error.c_str());
    return 1;
  }
  testing_pulse::Child tone = server.play(0.5, seconds * windows + 10);
  const bool library = argc > 4 && std::string(argv[4]) == "library";
  auto device = mixer::createPulseMixerDevice({.server = server.address(), .peakLink = !library});
  MMRESULT error = 0;
  auto handle = device->open(error);
  if (!handle) {
    std::fprintf(stderr, "visu_meter_cost: %s\n", device->lastError().c_str());
    return 1;
  }
  MIXERCONTROLDETAILS details{};
  std::int32_t value = 0;
  details.cbStruct = sizeof details;
  details.dwControlID = 1;
  details.cChannels = 1;
  details.cbDetails = sizeof value;
  details.paDetails = &value;
  auto next = Clock::now();
  std::vector<long> readNs;
  readNs.reserve(std::size_t(seconds) * 60);
  auto readFor = [&](std::chrono::seconds span, long& reads, long& audible) {
    readNs.clear();
    for (auto end = Clock::now() + span; Clock::now() < end; ++reads) {
      next += 20ms;
      std::this_thread::sleep_until(next);
      const long before = threadCpuNs();
      handle->getControlDetails(details, 0);
      if (readNs.size() < readNs.capacity()) readNs.push_back(threadCpuNs() - before);
      audible += value > 16000;
    }
  };
  long reads = 0, audible = 0;
  readFor(3s, reads, audible);  // the tone has reached the meter
  for (int w = 0; w < windows; ++w) {
    reads = audible = 0;
    const auto sw0 = switches();
    const long cpu0 = cpuNs(), all0 = testing_pulse::processAllocations(),
               mine0 = testing_pulse::threadAllocations();
    const auto t0 = Clock::now();
    readFor(std::chrono::seconds(seconds), reads, audible);
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const long mine = testing_pulse::threadAllocations() - mine0,
               all = testing_pulse::processAllocations() - all0;
    const long cpu = cpuNs() - cpu0;
    std::sort(readNs.begin(), readNs.end());
    const double median = readNs.empty() ? 0.0 : 1e-3 * double(readNs[readNs.size() / 2]);
    std::printf(
        "window %d: %ld reads (%ld audible), %.1f us CPU per read in the process, %.1f us in "
        "the read (median), %.3f allocations per read on the reading thread, %.3f in the "
        "process; wakeups/s:",
        w + 1, reads, audible, 1e-3 * double(cpu) / double(reads), median,
        double(mine) / double(reads), double(all) / double(reads));
    long total = 0;
    for (const auto& [name, n] : switches()) {
      const auto at = sw0.find(name);
      const long d = n - (at == sw0.end() ? 0 : at->second);
      total += d;
      std::printf(" %s %.1f", name.c_str(), double(d) / elapsed);
    }
    std::printf(" (all %.1f)\n", double(total) / elapsed);
    std::fflush(stdout);
  }
  return 0;
}
