// SPDX-License-Identifier: MIT
#include "tests/integration/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

// Runs a private PulseAudio or PipeWire server out of a temporary folder and drives it through
// pactl and pacat for the integration tests. Everything rests on Child, which owns one process id,
// and on spawn, which starts a program with an edited copy of this process's environment. The
// constructor makes the folder, start() launches the daemons and polls their sockets, and the
// later calls each run a client against the same socket and parse its output. Failures at start
// come back as text with the daemon's log, read from the folder that the destructor deletes after
// stopping the processes.
extern char** environ;

namespace testing_pulse {
namespace {

using Clock = std::chrono::steady_clock;
// Pause between two polls, shared by Child::wait and awaitSocket.
constexpr milliseconds kStep{5};

// An unset PATH falls back to /usr/bin:/bin. Empty entries are skipped, so the current directory
// is not searched through them.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A successful connect means that a process is listening, which the mere presence of the socket
// file would not prove: the file outlives a killed server.
bool socketAnswers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Zeroing the address, then copying at most one byte less than the array holds, keeps the path
  // terminated.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A file that cannot be opened reads as empty, so error messages can append a log that was never
// created.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Skips n tabs, then takes the text up to the next one. In "0\tvsink\tdrv" with n = 1, from
// becomes 2 and the next tab is at 7, giving the five characters "vsink". For the last field the
// search returns npos and substr stops at the end of the line; a line with too few fields gives an
// empty string.
std::string field(const std::string& line, int n) {
  std::size_t from = 0;
  for (int i = 0; i < n && from != std::string::npos; ++i) {
    from = line.find('\t', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos) return {};
  return line.substr(from, line.find('\t', from) - from);
}

// The process held so far is stopped before the new one is taken over, so an assignment can block
// while the old one shuts down. The source is left with pid -1, and its destructor then signals
// nothing.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

// Exit code 3 is stored as 3, and death by SIGKILL (9) as 137. Clearing pid_ matters because the
// system may give a reaped number to an unrelated process, which a later signal would then hit.
void Child::reaped(int status) {
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
}

// Polling also reaps: the call that first notices the exit records the status. A process halted by
// SIGSTOP still counts as running, since waitpid is not asked to report stops.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped(status);
  return pid_ > 0;
}

// The child is polled at least once even with a zero deadline, and once more after the loop to
// catch an exit during the last sleep. Calling it again after the exit returns the stored status;
// a child that never started gives nullopt.
std::optional<int> Child::wait(milliseconds deadline) {
  for (auto end = Clock::now() + deadline; running() && Clock::now() < end;)
    std::this_thread::sleep_for(kStep);
  if (running()) return std::nullopt;
  return status_;
}

void Child::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Does nothing once the child has been reaped, so repeated calls are harmless. SIGTERM gets five
// seconds; after SIGKILL the wait has no deadline.
void Child::stop() {
  if (!running()) return;
  signal(SIGCONT);  // a stopped process would not act on SIGTERM
  signal(SIGTERM);
  if (wait(milliseconds(5000))) return;
  signal(SIGKILL);
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_) reaped(status);
}

Child spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& output,
            const std::string& errors) {
  // The child's environment is built in two steps: inherited variables that env does not name,
  // then the non-empty pairs of env. Requiring '=' right after the name keeps PULSE_SERVER from
  // also matching a longer name that starts with it.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    bool replaced = false;
    for (const auto& [name, value] : env)
      replaced = replaced ||
                 (var.starts_with(name) && var.size() > name.size() && var[name.size()] == '=');
    if (!replaced) vars.emplace_back(var);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) vars.push_back(name + "=" + value);  // empty: removed

  // These arrays only point into argv and vars, so both must stay unchanged from here until the
  // spawn. Growing vars after taking the pointers could move its strings.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the log of an earlier run when a server is started again under the same log
  // name.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  if (errors.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn yields a Child that is not running, which callers notice through running() or
  // an empty wait().
  return Child(rc == 0 ? pid : -1);
}

// These spellings also serve asked(), which compares them with VISU_SOUND_SERVERS without regard
// to case, so changing one changes what that variable accepts.
const char* kindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::PulseAudio:
      return "PulseAudio";
    case ServerKind::PipeWire:
      return "PipeWire";
  }
  return "?";
}

namespace {

struct Program {
  const char* name;
  const char* package;
};

// Pairs each executable needed with the package that missing() names for it. pactl and pacat are
// added for both kinds because the tests act as clients through them.
std::vector<Program> programsOf(ServerKind kind) {
  std::vector<Program> programs;
  switch (kind) {
    case ServerKind::PulseAudio:
      programs = {{"pulseaudio", "pulseaudio"}};
      break;
    case ServerKind::PipeWire:
      programs = {{"pipewire", "pipewire-bin"},
                  {"wireplumber", "wireplumber"},
                  {"pipewire-pulse", "pipewire-pulse"},
                  {"dbus-daemon", "dbus-daemon"}};
      break;
  }
  programs.push_back({"pactl", "pulseaudio-utils"});
  programs.push_back({"pacat", "pulseaudio-utils"});
  return programs;
}

// Whether the machine has the server itself, so the tests are expected to run on it.
bool installed(ServerKind kind) {
  return onPath(kind == ServerKind::PulseAudio ? "pulseaudio" : "pipewire-pulse");
}

// The order is the preference: defaultKind() takes the first one installed, and wantedKinds()
// lists them in this order.
constexpr ServerKind kKinds[] = {ServerKind::PulseAudio, ServerKind::PipeWire};

// The cast is needed because std::tolower is undefined for negative values, which a plain char can
// hold.
std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Names are split at commas and compared whole, without trimming spaces. An unset variable names
// no kind.
bool asked(ServerKind kind) {
  const char* list = std::getenv("VISU_SOUND_SERVERS");
  std::stringstream names(list ? list : "");
  for (std::string name; std::getline(names, name, ',');)
    if (lower(name) == lower(kindName(kind))) return true;
  return false;
}

std::vector<ServerKind> wantedKinds() {
  std::vector<ServerKind> kinds;
  for (ServerKind kind : kKinds)
    if (installed(kind) || asked(kind)) kinds.push_back(kind);
  if (kinds.empty()) kinds.push_back(ServerKind::PulseAudio);
  return kinds;
}

ServerKind defaultKind() {
  for (ServerKind kind : kKinds)
    if (installed(kind)) return kind;
  return ServerKind::PulseAudio;
}

// With two programs absent the middle of the sentence reads "wireplumber (package wireplumber),
// pactl (package pulseaudio-utils)".
std::string missing(ServerKind kind) {
  std::string absent;
  for (const Program& p : programsOf(kind))
    if (!onPath(p.name))
      absent += std::string(absent.empty() ? "" : ", ") + p.name + " (package " + p.package + ")";
  if (absent.empty()) return {};
  return std::string("no ") + kindName(kind) + " server to test against: " + absent +
         " not installed; make test installs what the machine can take";
}

PulseServer::PulseServer() : PulseServer(Options{}) {}

PulseServer::PulseServer(Options options) : options_(std::move(options)) {
  std::string templ = (std::filesystem::temp_directory_path() / "visu-pulse-XXXXXX").string();
  if (::mkdtemp(templ.data())) folder_ = templ;
  for (const char* sub : {"home", "config", "state", "cache"})
    std::filesystem::create_directory(folder_ + "/" + sub);
  // PulseAudio is told this path in its socket= argument, while pipewire-pulse picks pulse/native
  // below XDG_RUNTIME_DIR by itself, so the path here has to match that.
  socket_ = options_.kind == ServerKind::PipeWire ? folder_ + "/pulse/native" : folder_ + "/native";
}

// Processes stop in the reverse of their start order, so none loses a service it depends on while
// still running. The folder goes last, when none of them writes to it any more.
PulseServer::~PulseServer() {
  process_.stop();
  session_.stop();
  pipewire_.stop();
  bus_.stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

// The D-Bus address must agree with the one startPipeWire() gives dbus-daemon. PULSE_SERVER is
// left to the callers: servers run without it, clients get address().
std::vector<std::pair<std::string, std::string>> PulseServer::environment() const {
  const bool pipewire = options_.kind == ServerKind::PipeWire;
  // An empty value removes the variable: nothing of the user's session may lead a server or a
  // client of this one elsewhere.
  return {{"HOME", folder_ + "/home"},
          {"XDG_RUNTIME_DIR", folder_},
          {"XDG_CONFIG_HOME", folder_ + "/config"},
          {"XDG_STATE_HOME", folder_ + "/state"},
          {"XDG_CACHE_HOME", folder_ + "/cache"},
          {"DBUS_SESSION_BUS_ADDRESS", pipewire ? "unix:path=" + folder_ + "/bus" : ""},
          {"PULSE_COOKIE", ""},
          {"PULSE_CLIENTCONFIG", ""},
          {"PIPEWIRE_RUNTIME_DIR", ""},
          {"PIPEWIRE_REMOTE", ""},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

namespace {

// Appends without looking for duplicates. A name present in both lists would reach the child
// twice, so `more` should only bring new names.
std::vector<std::pair<std::string, std::string>> with(
    std::vector<std::pair<std::string, std::string>> env,
    std::vector<std::pair<std::string, std::string>> more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Waits for a socket to answer while `process` runs; what went wrong, or empty.
std::string awaitSocket(Child& process, const std::string& socket, const std::string& what,
                        const std::string& log) {
  // Checking the process first reports a crash at start at once, with its log, instead of after
  // the full ten seconds.
  for (auto end = Clock::now() + milliseconds(10000); Clock::now() < end;) {
    if (!process.running()) return what + " exited at start:\n" + readFile(log);
    if (socketAnswers(socket)) return {};
    std::this_thread::sleep_for(kStep);
  }
  return what + " did not answer within 10 s:\n" + readFile(log);
}

// Splits at whitespace only, with no regard for quotes: "module-x a=b" becomes two words, and a
// value containing a space would be cut apart.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

}  // namespace

std::string PulseServer::start() {
  if (folder_.empty()) return "could not make a folder for the server";
  if (std::string absent = missing(options_.kind); !absent.empty()) return absent;
  if (options_.kind == ServerKind::PipeWire) return startPipeWire();
  std::vector<std::string> argv = {
      "pulseaudio",        "-n",          "--daemonize=no",     "--exit-idle-time=-1",
      "--use-pid-file=no", "--system=no", "--log-target=stderr"};
  // allowExit and flags take effect only on this PulseAudio command line; startPipeWire() does not
  // read them.
  if (!options_.allowExit) argv.push_back("--disallow-exit");
  argv.insert(argv.end(), options_.flags.begin(), options_.flags.end());
  if (options_.nullSink) argv.push_back("--load=module-null-sink sink_name=vsink");
  for (const std::string& m : options_.modules) argv.push_back("--load=" + m);
  // Last, so that once the socket answers every other module is in place.
  argv.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
  process_ = spawn(argv,
                   with(environment(), {{"PULSE_RUNTIME_PATH", folder_},
                                        {"PULSE_STATE_PATH", folder_ + "/state"},
                                        {"PULSE_SERVER", ""}}),
                   log("server"));
  return awaitSocket(process_, socket_, "the server", log("server"));
}

// Starts the bus, pipewire, wireplumber and pipewire-pulse in order of dependence. The running()
// guards serve a start after kill(), which ends only the pulse server: the other three are kept
// and just the last is spawned again.
std::string PulseServer::startPipeWire() {
  const auto env = with(environment(), {{"PULSE_SERVER", ""}});
  // WirePlumber links no stream without a session bus; this one is the server's alone.
  if (!bus_.running()) {
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=unix:path=" + folder_ + "/bus"},
                 env, log("dbus"));
    if (auto error = awaitSocket(bus_, folder_ + "/bus", "the D-Bus session", log("dbus"));
        !error.empty())
      return error;
  }
  if (!pipewire_.running()) {
    pipewire_ = spawn({"pipewire"}, env, log("pipewire"));
    if (auto error = awaitSocket(pipewire_, folder_ + "/pipewire-0", "pipewire", log("pipewire"));
        !error.empty())
      return error;
  }
  // WirePlumber has no socket to wait for here. Its readiness shows in loadOutputs(), when vsink
  // becomes the default output.
  if (!session_.running()) session_ = spawn({"wireplumber"}, env, log("wireplumber"));
  process_ = spawn({"pipewire-pulse"}, env, log("server"));
  if (auto error = awaitSocket(process_, socket_, "pipewire-pulse", log("server")); !error.empty())
    return error;
  return loadOutputs();
}

// PipeWire's pulse server takes its outputs and modules from a client, and WirePlumber makes
// a new output the default only when told, and a moment later.
std::string PulseServer::loadOutputs() {
  // The tabs on both sides make the name match a whole field, so "vsink2" does not pass for
  // "vsink".
  auto hasSink = [&](const std::string& name) {
    for (const std::string& line : listShort("sinks"))
      if (line.find("\t" + name + "\t") != std::string::npos) return true;
    return false;
  };
  // Looking first avoids making a second vsink when one is already there.
  if (options_.nullSink && !hasSink("vsink") &&
      pactl({"load-module", "module-null-sink", "sink_name=vsink"}) != 0)
    return "pipewire-pulse could not make the null sink:\n" + readFile(log("server"));
  for (const std::string& m : options_.modules) {
    std::vector<std::string> args = words(m);
    args.insert(args.begin(), "load-module");
    if (pactl(args) != 0) return "pipewire-pulse could not load " + m;
  }
  // Without the null sink there is no default output to settle, so start() is done once the
  // modules are loaded.
  if (!options_.nullSink) return {};
  std::string name;
  // Asks before setting, and repeats the request until the answer is right, because a
  // set-default-sink that succeeds may not show yet. pactl ends its answer with a newline, hence
  // "vsink\n". The last answer seen goes into the error message.
  for (auto end = Clock::now() + milliseconds(10000); Clock::now() < end;) {
    if (pactl({"get-default-sink"}, &name) == 0 && name == "vsink\n") return {};
    pactl({"set-default-sink", "vsink"});
    std::this_thread::sleep_for(milliseconds(50));
  }
  return "WirePlumber did not make vsink the default output within 10 s (it says \"" + name +
         "\"):\n" + readFile(log("wireplumber"));
}

bool PulseServer::awaitExit(milliseconds deadline) {
  return process_.wait(deadline).has_value();
}

// A process ended by SIGKILL cannot remove its own socket file, so it is removed here and the next
// start() begins without a stale one.
void PulseServer::kill() {
  process_.signal(SIGKILL);
  process_.wait(milliseconds(10000));
  std::error_code ec;
  std::filesystem::remove(socket_, ec);
}

// SIGSTOP cannot be caught or ignored. A server left frozen can still be destroyed, since
// Child::stop() sends SIGCONT first.
void PulseServer::freeze() const {
  process_.signal(SIGSTOP);
}

void PulseServer::thaw() const {
  process_.signal(SIGCONT);
}

// Returns -1 when pactl could not be spawned or did not finish within ten seconds; in the latter
// case `out` gets what was written so far and the child is stopped on return. All calls share one
// output file, so they must not overlap.
int PulseServer::pactl(const std::vector<std::string>& args, std::string* out) {
  const std::string outFile = folder_ + "/pactl.out";
  // spawn appends to its output, so without this the previous call's answer would precede the new
  // one.
  std::filesystem::remove(outFile);
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child =
      spawn(argv, with(environment(), {{"PULSE_SERVER", address()}}), outFile, log("pactl"));
  std::optional<int> status = child.wait(milliseconds(10000));
  if (out) *out = readFile(outFile);
  return status.value_or(-1);
}

// The exit status is not looked at: a pactl that fails without printing anything looks like an
// empty list.
std::vector<std::string> PulseServer::listShort(const std::string& what) {
  std::string out;
  pactl({"list", what, "short"}, &out);
  std::vector<std::string> lines;
  std::stringstream s(out);
  for (std::string line; std::getline(s, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string PulseServer::sinkState(const std::string& sink) {
  // The spec field contains spaces, so the line has to be split at tabs for the state to be field
  // 4.
  for (const std::string& line : listShort("sinks"))  // "index name driver spec state"
    if (field(line, 1) == sink) return field(line, 4);
  return {};
}

// Uses the long listing because the short one does not show whether a stream is corked. Each
// stream's block starts with its heading at column 0, while the corked line is indented and so is
// searched for anywhere in the line.
PulseServer::RecordStreams PulseServer::recordStreams() {
  std::string out;
  pactl({"list", "source-outputs"}, &out);
  RecordStreams streams;
  std::stringstream s(out);
  for (std::string line; std::getline(s, line);) {
    if (line.rfind("Source Output #", 0) == 0) ++streams.all;
    if (line.find("Corked: yes") != std::string::npos) ++streams.corked;
  }
  return streams;
}

// Returns while pacat is still playing. The caller must keep the Child for as long as the tone is
// wanted, since destroying it stops the playback.
Child PulseServer::play(std::vector<double> amplitudes, double seconds, const std::string& sink,
                        const std::string& client) {
  constexpr int kRate = 48000;
  static_assert(std::endian::native == std::endian::little, "the samples are written as float32le");
  const std::size_t channels = amplitudes.size();
  // A new number for each call keeps overlapping tones from overwriting each other's samples.
  const std::string file = folder_ + "/tone" + std::to_string(++tones_) + ".raw";
  {
    // The enclosing block closes the file, and so flushes it, before pacat opens it.
    std::ofstream out(file, std::ios::binary);
    const int frames = int(seconds * kRate);
    // Samples are interleaved by frame: in stereo, channel 1 of frame 3 is at index 2 * 3 + 1 = 7.
    // Half a second of stereo is 24000 frames, 48000 floats and 192000 bytes.
    std::vector<float> samples(channels * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
      const double v = std::sin(2 * std::numbers::pi * 440.0 * i / kRate);
      for (std::size_t c = 0; c < channels; ++c)
        samples[channels * std::size_t(i) + c] = float(amplitudes[c] * v);
    }
    out.write(reinterpret_cast<const char*>(samples.data()),
              std::streamsize(samples.size() * sizeof(float)));
  }
  std::vector<std::string> argv = {"pacat",
                                   "--playback",
                                   "--raw",
                                   "--format=float32le",
                                   "--channels=" + std::to_string(channels),
                                   "--rate=" + std::to_string(kRate),
                                   "--server=" + address()};
  if (channels == 6) argv.push_back("--channel-map=surround-51");
  if (!sink.empty()) argv.push_back("--device=" + sink);
  if (!client.empty()) argv.push_back("--client-name=" + client);
  argv.push_back(file);
  return spawn(argv, with(environment(), {{"PULSE_SERVER", address()}}), log("pacat"));
}

}  // namespace testing_pulse
