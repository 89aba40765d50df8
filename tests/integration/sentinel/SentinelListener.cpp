// SPDX-License-Identifier: MIT
// Listens on the given Unix socket paths and writes one line to standard output for every
// connection made to any of them, then closes it: a stand-in for a user's sound server or
// display that notices a test reaching for it. Runs until it is ended by a signal.
// A path that starts with @ names a socket in the abstract namespace, as X clients try first.
// Usage: visu_sentinel_listener SOCKET...
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  std::vector<pollfd> fds;
  for (int i = 1; i < argc; ++i) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(argv[i]) >= sizeof addr.sun_path) {
      std::fprintf(stderr, "visu_sentinel_listener: the path %s is too long\n", argv[i]);
      return 2;
    }
    std::strcpy(addr.sun_path, argv[i]);
    socklen_t size = sizeof addr;
    if (argv[i][0] == '@') {
      addr.sun_path[0] = '\0';
      size = socklen_t(offsetof(sockaddr_un, sun_path) + std::strlen(argv[i]));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) < 0 ||
        ::listen(fd, 16) < 0) {
      std::fprintf(stderr, "visu_sentinel_listener: cannot listen on %s: %s\n", argv[i],
                   std::strerror(errno));
      return 1;
    }
    fds.push_back({fd, POLLIN, 0});
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) ::close(client);
      std::printf("a connection to %s\n", argv[i + 1]);
      std::fflush(stdout);
    }
  }
}
