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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_pulse {
namespace {

using Clock = std::chrono::steady_clock;
constexpr milliseconds kStep{5};

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool socketAnswers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

void Child::reaped(int status) {
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
}

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped(status);
  return pid_ > 0;
}

std::optional<int> Child::wait(milliseconds deadline) {
  for (auto end = Clock::now() + deadline; running() && Clock::now() < end;)
    std::this_thread::sleep_for(kStep);
  if (running()) return std::nullopt;
  return status_;
}

void Child::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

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

  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
  return Child(rc == 0 ? pid : -1);
}

bool PulseServer::available() {
  return onPath("pulseaudio") && onPath("pactl") && onPath("pacat");
}

PulseServer::PulseServer() : PulseServer(Options{}) {}

PulseServer::PulseServer(Options options) : options_(std::move(options)) {
  std::string templ = (std::filesystem::temp_directory_path() / "visu-pulse-XXXXXX").string();
  if (::mkdtemp(templ.data())) folder_ = templ;
  socket_ = folder_ + "/native";
}

PulseServer::~PulseServer() {
  process_.stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

std::vector<std::pair<std::string, std::string>> PulseServer::clientEnvironment() const {
  // HOME too: the client library keeps its cookie under it, and the user's stays untouched.
  return {{"PULSE_SERVER", address()}, {"HOME", folder_}, {"XDG_RUNTIME_DIR", folder_}};
}

std::string PulseServer::start() {
  if (folder_.empty()) return "could not make a runtime folder for the server";
  std::vector<std::string> argv = {"pulseaudio",      "-n",
                                   "--daemonize=no",  "--exit-idle-time=-1",
                                   "--disallow-exit", "--use-pid-file=no",
                                   "--system=no",     "--log-target=stderr"};
  if (options_.nullSink) argv.push_back("--load=module-null-sink sink_name=vsink");
  for (const std::string& m : options_.modules) argv.push_back("--load=" + m);
  // Last, so that once the socket answers every other module is in place.
  argv.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
  process_ = spawn(argv,
                   {{"HOME", folder_},
                    {"XDG_RUNTIME_DIR", folder_},
                    {"PULSE_RUNTIME_PATH", folder_},
                    {"PULSE_STATE_PATH", folder_},
                    {"PULSE_SERVER", ""}},
                   folder_ + "/server.log");
  const std::string log = folder_ + "/server.log";
  for (auto end = Clock::now() + milliseconds(10000); Clock::now() < end;) {
    if (!process_.running()) return "the server exited at start:\n" + readFile(log);
    if (socketAnswers(socket_)) return {};
    std::this_thread::sleep_for(kStep);
  }
  return "the server did not answer within 10 s:\n" + readFile(log);
}

void PulseServer::kill() {
  process_.signal(SIGKILL);
  process_.wait(milliseconds(10000));
  std::error_code ec;
  std::filesystem::remove(socket_, ec);
}

void PulseServer::freeze() const {
  process_.signal(SIGSTOP);
}

void PulseServer::thaw() const {
  process_.signal(SIGCONT);
}

int PulseServer::pactl(const std::vector<std::string>& args, std::string* out) {
  const std::string outFile = folder_ + "/pactl.out";
  std::filesystem::remove(outFile);
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child = spawn(argv, clientEnvironment(), outFile);
  std::optional<int> status = child.wait(milliseconds(10000));
  if (out) *out = readFile(outFile);
  return status.value_or(-1);
}

std::vector<std::string> PulseServer::listShort(const std::string& what) {
  std::string out;
  pactl({"list", what, "short"}, &out);
  std::vector<std::string> lines;
  std::stringstream s(out);
  for (std::string line; std::getline(s, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

Child PulseServer::play(double amplitude, double seconds, const std::string& sink) {
  constexpr int kRate = 48000;
  static_assert(std::endian::native == std::endian::little, "the samples are written as float32le");
  const std::string file = folder_ + "/tone" + std::to_string(++tones_) + ".raw";
  {
    std::ofstream out(file, std::ios::binary);
    const int frames = int(seconds * kRate);
    std::vector<float> samples(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
      const float v = float(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
      samples[2 * std::size_t(i)] = samples[2 * std::size_t(i) + 1] = v;
    }
    out.write(reinterpret_cast<const char*>(samples.data()),
              std::streamsize(samples.size() * sizeof(float)));
  }
  std::vector<std::string> argv = {"pacat",
                                   "--playback",
                                   "--raw",
                                   "--format=float32le",
                                   "--channels=2",
                                   "--rate=" + std::to_string(kRate),
                                   "--server=" + address()};
  if (!sink.empty()) argv.push_back("--device=" + sink);
  argv.push_back(file);
  return spawn(argv, clientEnvironment(), folder_ + "/pacat.log");
}

}  // namespace testing_pulse
