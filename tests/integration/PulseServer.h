// SPDX-License-Identifier: MIT
// A private sound server for one test, and the client programs that talk to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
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

// Field n (from 0) of a tab-separated line, as "pactl list ... short" prints them.
std::string field(const std::string& line, int n);

// Runs a program (found on PATH when the name has no slash) with the given variables set,
// replaced or (with an empty value) removed in its environment, its standard input from
// /dev/null, its output appended to `output` and its errors to `errors` (or to `output`).
Child spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& output,
            const std::string& errors = "");

// Which program serves the pulse protocol: PulseAudio itself, or PipeWire with its pulse server
// (pipewire, wireplumber and pipewire-pulse under a D-Bus session bus of their own).
enum class ServerKind { PulseAudio, PipeWire };

const char* kindName(ServerKind kind);
inline void PrintTo(ServerKind kind, std::ostream* out) {
  *out << kindName(kind);
}

// The kinds the live tests run against: every kind installed here, and every kind named in
// VISU_SOUND_SERVERS (a comma-separated list such as "pulseaudio,pipewire"), installed or not.
// With nothing installed and nothing asked for, PulseAudio, so that the tests say what is missing.
std::vector<ServerKind> wantedKinds();
// Whether VISU_SOUND_SERVERS names this kind.
bool asked(ServerKind kind);
// What the machine lacks to run a server of this kind and talk to it, as a sentence naming
// the programs and their packages; empty when nothing is missing.
std::string missing(ServerKind kind);
// The kind the tests that are not about a particular server use: PulseAudio when installed,
// else PipeWire when installed, else PulseAudio.
ServerKind defaultKind();

// A server with its own folder (made with mkdtemp, removed at the end) that holds its runtime
// folder, socket, home, configuration, state and cache: it never meets the user's own server
// and leaves nothing in the user's home. It runs exactly the outputs and modules asked for: a
// null sink named "vsink" (the default output) unless told otherwise, then the given modules.
class PulseServer {
 public:
  struct Options {
    bool nullSink = true;
    std::vector<std::string> modules = {};  // "module-name arg=value ..."
    ServerKind kind = defaultKind();
    bool allowExit = false;               // whether a client may end the server (pactl exit)
    std::vector<std::string> flags = {};  // more of pulseaudio's own ("--enable-memfd=no")
  };

  PulseServer();
  explicit PulseServer(Options options);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and waits until its socket answers and its outputs are in place; what
  // went wrong, or empty. After kill() it starts the pulse server again.
  std::string start();
  // Kills the pulse server at once (SIGKILL), as a crash would, and reaps it.
  void kill();
  // Waits for the pulse server to end by itself, and reaps it; whether it did in time.
  bool awaitExit(milliseconds deadline);
  // Stops and resumes it (SIGSTOP, SIGCONT): it keeps its connections but answers nothing.
  void freeze() const;
  void thaw() const;

  ServerKind kind() const { return options_.kind; }
  // The address clients are given.
  std::string address() const { return "unix:" + socket_; }
  const std::string& folder() const { return folder_; }
  // The variables every process of this server, and every client of it, runs with.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Runs pactl on this server; its exit status, with its standard output in `out`.
  int pactl(const std::vector<std::string>& args, std::string* out = nullptr);
  // The lines of "pactl list ARGS short" (such as {"sinks"} or {"source-outputs"}).
  std::vector<std::string> listShort(const std::string& what);
  // How the output of that name stands ("RUNNING", "IDLE", "SUSPENDED"); empty when it is not
  // there.
  std::string sinkState(const std::string& sink);
  // How many record streams (source outputs) there are, and how many of them are corked.
  struct RecordStreams {
    int all = 0, corked = 0;
  };
  RecordStreams recordStreams();
  // Plays a 440 Hz sine into `sink` (the default output when empty) for `seconds`, through
  // pacat, with one amplitude (-1..1) per channel: {0.5, -0.5} is a stereo tone in antiphase.
  // A single amplitude plays the same on two channels. Six channels play in the 5.1 layout.
  // The stream's application is called `client` when given (else pacat).
  Child play(std::vector<double> amplitudes, double seconds, const std::string& sink = "",
             const std::string& client = "");
  Child play(double amplitude, double seconds, const std::string& sink = "",
             const std::string& client = "") {
    return play({amplitude, amplitude}, seconds, sink, client);
  }

 private:
  std::string startPipeWire();
  std::string loadOutputs();
  std::string log(const std::string& name) const { return folder_ + "/" + name + ".log"; }

  Options options_;
  std::string folder_, socket_;
  Child bus_, pipewire_, session_;  // PipeWire's D-Bus session, its daemon and WirePlumber
  Child process_;                   // the pulse server
  int tones_ = 0;
};

}  // namespace testing_pulse
