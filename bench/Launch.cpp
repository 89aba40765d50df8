// SPDX-License-Identifier: MIT
// Runs a command after printing "started T" on standard output, T the CLOCK_MONOTONIC time in
// nanoseconds right before the command replaces this process: bench/compare.sh times from it
// how soon a sleeping control draws once a player starts.
//
//   visu_bench_launch COMMAND [ARGUMENT...]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("started %lld\n", static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
  std::fflush(stdout);
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
  return 127;
}
