// SPDX-License-Identifier: MIT
// A private sound server for one test, and the client programs that talk to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_pulse {

using std::chrono::milliseconds;

// A child process, stopped (and reaped) when this object goes.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once it has exited within the deadline (128 + n for a signal n).
  std::optional<int> wait(milliseconds deadline);
  void signal(int sig) const;
  // Ends it: politely first, by force when it does not go.
  void stop();

 private:
  void reaped(int status);
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program (found on PATH when the name has no slash) with the given variables set,
// replaced or (with an empty value) removed in its environment, its standard input from
// /dev/null, its output appended to `output` and its errors to `errors` (or to `output`).
Child spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& output,
            const std::string& errors = "");

// A server with its own runtime folder (made with mkdtemp, removed at the end) and its own
// socket in it; it never meets the user's own server. Started with -n, so it runs exactly the
// modules asked for: a null sink named "vsink" unless told otherwise, then the given modules,
// then the native protocol on the private socket.
class PulseServer {
 public:
  struct Options {
    bool nullSink = true;
    std::vector<std::string> modules;  // "module-name arg=value ..."
  };

  // Whether pulseaudio, pactl and pacat are installed.
  static bool available();

  PulseServer();
  explicit PulseServer(Options options);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and waits until its socket answers; what went wrong, or empty.
  std::string start();
  // Kills it at once (SIGKILL), as a crash would, and reaps it.
  void kill();
  // Stops and resumes it (SIGSTOP, SIGCONT): it keeps its connections but answers nothing.
  void freeze() const;
  void thaw() const;

  // The address clients are given.
  std::string address() const { return "unix:" + socket_; }
  const std::string& folder() const { return folder_; }

  // Runs pactl on this server; its exit status, with its standard output in `out`.
  int pactl(const std::vector<std::string>& args, std::string* out = nullptr);
  // The lines of "pactl list ARGS short" (such as {"sinks"} or {"source-outputs"}).
  std::vector<std::string> listShort(const std::string& what);
  // Plays a 440 Hz stereo sine of the given amplitude (0..1) for `seconds` into `sink` (the
  // default output when empty), through pacat.
  Child play(double amplitude, double seconds, const std::string& sink = "");

 private:
  std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

  Options options_;
  std::string folder_, socket_;
  Child process_;
  int tones_ = 0;
};

}  // namespace testing_pulse
