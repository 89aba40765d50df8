// SPDX-License-Identifier: MIT
// The pulse mixer device against a private sound server, through a control and through bare
// handles.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

constexpr double kMeterScale = 327.67;

long msSince(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A TCP port on the loopback that nothing listens on now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Stands between a meter and the server at `upstream`: the first connection, the library's,
// goes through to the server; every later one is refused at its introduction, as by a server
// that does not take the peak link.
class RefusingProxy {
 public:
  RefusingProxy(const std::string& path, std::string upstream)
      : upstream_(std::move(upstream)), listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ = pipe2(wake_, O_CLOEXEC) == 0 &&
                 bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 8) == 0;
    if (listening_) thread_ = std::thread([this] { run(); });
  }
  ~RefusingProxy() {
    if (thread_.joinable()) {
      (void)!write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
  }
  bool listening() const { return listening_; }
  int refused() const { return refused_; }

 private:
  struct Link {
    int from, to;  // to is -1 for a refused connection
    std::string in;
  };
  int connectUpstream() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    upstream_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
  }
  // Answers an introduction with the server's refusal: an error of access to its tag.
  void refuse(Link& l) {
    if (l.in.size() < 20 + 10) return;
    std::string tag = l.in.substr(20 + 6, 4);
    const unsigned char error[] = {0, 0, 0, 15, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0,  0,    0,    0,    'L',  0, 0, 0, 0, 'L'};
    std::string reply(reinterpret_cast<const char*>(error), sizeof error);
    reply += tag;
    reply += std::string("L\0\0\0\1", 5);  // access denied
    (void)!write(l.from, reply.data(), reply.size());
    l.in.clear();
    l.in.resize(1 << 20);  // nothing more is answered
    ++refused_;
  }
  static void forward(int from, int to) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) (void)!write(to, buffer, size_t(n));
  }
  void run() {
    std::vector<Link> links;
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Link& l : links) {
        fds.push_back({l.from, POLLIN, 0});
        if (l.to >= 0) fds.push_back({l.to, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) links.push_back({client, links.empty() ? connectUpstream() : -1, {}});
        continue;
      }
      std::size_t at = 2;
      for (Link& l : links) {
        if (fds[at++].revents) {
          if (l.to >= 0) {
            forward(l.from, l.to);
            continue;
          }
          char buffer[4096];
          const ssize_t n = read(l.from, buffer, sizeof buffer);
          if (n > 0 && l.in.size() < (1 << 20)) {
            l.in.append(buffer, size_t(n));
            refuse(l);
          }
        }
        if (l.to >= 0 && fds[at++].revents) forward(l.to, l.from);
      }
    }
    for (const Link& l : links)
      for (int fd : {l.from, l.to})
        if (fd >= 0) close(fd);
  }

  const std::string upstream_;
  const int listener_;
  int wake_[2] = {-1, -1};
  bool listening_ = false;
  std::atomic<int> refused_{0};
  std::thread thread_;
};

class PulseMeter : public ::testing::Test {
 protected:
  // Starts the test's server; false, with the reason as a failure, when it does not come up.
  bool startServer(PulseServer::Options options = {}) {
    server.emplace(std::move(options));
    const std::string error = server->start();
    if (!error.empty()) ADD_FAILURE() << error;
    return error.empty();
  }
  // A device on the test's server.
  std::shared_ptr<mixer::PulseMixerDevice> device(mixer::PulseMixerOptions options = {}) const {
    options.server = server->address();
    return mixer::createPulseMixerDevice(options);
  }
  std::string sinkState(const std::string& sink) { return server->sinkState(sink); }

  // Polls until the control's meter stream is on the server. An open waits only a few
  // milliseconds for it, and a short tone started before it is there is rendered ahead by the
  // null sink, out of the meter's hearing, on a busy machine.
  void awaitMeter(LiveControl& live) {
    int polls = 0;
    EXPECT_TRUE(live.pollUntil(
        [&] { return ++polls % 5 == 0 && !server->listShort("source-outputs").empty(); }, 10s));
  }

  std::optional<PulseServer> server;
};

TEST_F(PulseMeter, ReadsAStereoSineAtItsAmplitudeAndZeroOnceItEnds) {
  ASSERT_TRUE(startServer());
  LiveControl live(device());
  ASSERT_NE(live.state().MixerHandle, nullptr);
  EXPECT_TRUE(live.site.messages().empty());
  awaitMeter(live);
  for (double amplitude : {0.25, 0.5, 0.9}) {
    SCOPED_TRACE(amplitude);
    Child tone = server->play(amplitude, 1.5);
    const double expected = amplitude * kFullScale;
    ASSERT_TRUE(live.pollUntil([&] { return live.state().MeterValue > 0.9 * expected; }, 10s));
    std::vector<std::int32_t> window;
    for (int i = 0; i < 15; ++i) {
      live.poll();
      window.push_back(live.state().MeterValue);
    }
    std::sort(window.begin(), window.end());
    // The median, so one late value on a busy machine does not decide; nothing above the
    // amplitude, so a meter that adds the channels (or reads the wrong thing) shows.
    EXPECT_TRUE(near(window[window.size() / 2], amplitude)) << window[window.size() / 2];
    EXPECT_LE(window.back(), 1.02 * expected);
    EXPECT_NEAR(live.state().WaveLevel, amplitude * 100, amplitude * 2);

    ASSERT_TRUE(live.pollUntil([&] { return !tone.running(); }, 10s)) << "pacat did not finish";
    EXPECT_EQ(tone.wait(0ms), 0) << "pacat failed; see " << server->folder() << "/pacat.log";
    const auto ended = Clock::now();
    EXPECT_TRUE(live.pollUntil([&] { return live.state().MeterValue == 0; }, 2s));
    RecordProperty("zero_ms_after_end_" + std::to_string(int(amplitude * 100)),
                   int(msSince(ended)));
  }
}

// The peak values come on a connection of the handle's own unless the options say otherwise;
// through the library they read the same. Each way has its own count of connections, so a
// handle that quietly left its link unused shows.
TEST_F(PulseMeter, ReadsTheSameOnItsOwnLinkAndThroughTheLibrary) {
  ASSERT_TRUE(startServer());
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "own link" : "through the library");
    const std::size_t before = server->listShort("clients").size();
    LiveControl live(device({.peakLink = link}));
    awaitMeter(live);
    EXPECT_EQ(server->listShort("clients").size(), before + (link ? 2 : 1));
    Child tone = server->play(0.5, 1.5);
    int inARow = 0;
    EXPECT_TRUE(live.pollUntil(
        [&] { return (inARow = near(live.state().MeterValue, 0.5) ? inARow + 1 : 0) == 10; }, 10s));
    ASSERT_TRUE(live.pollUntil([&] { return !tone.running(); }, 10s));
    EXPECT_TRUE(live.pollUntil([&] { return live.state().MeterValue == 0; }, 2s));
  }
}

// A server reached over the network gets no link: the library carries the peak values.
TEST_F(PulseMeter, AServerReachedOverTcpIsMeteredThroughTheLibrary) {
  if (defaultKind() != ServerKind::PulseAudio) GTEST_SKIP() << "a PulseAudio module";
  const int port = freePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(startServer({.modules = {"module-native-protocol-tcp listen=127.0.0.1 port=" +
                                       std::to_string(port) + " auth-anonymous=1"}}));
  const std::size_t before = server->listShort("clients").size();
  LiveControl live(
      mixer::createPulseMixerDevice({.server = "tcp:127.0.0.1:" + std::to_string(port)}));
  awaitMeter(live);
  EXPECT_EQ(server->listShort("clients").size(), before + 1);
  Child tone = server->play(0.5, 1.5);
  int inARow = 0;
  EXPECT_TRUE(live.pollUntil(
      [&] { return (inARow = near(live.state().MeterValue, 0.5) ? inARow + 1 : 0) == 10; }, 10s));
}

// A server that takes the library's connection but not the link is metered through the
// library, from the first stream on.
TEST_F(PulseMeter, AServerThatRefusesTheLinkIsMeteredThroughTheLibrary) {
  ASSERT_TRUE(startServer());
  const std::string path = server->folder() + "/proxy";
  RefusingProxy proxy(path, server->address().substr(5));
  ASSERT_TRUE(proxy.listening());
  // The proxy passes bytes, not the descriptors of shared memory: the library is told to use
  // none.
  const std::string config = server->folder() + "/proxy-client.conf";
  ASSERT_TRUE(std::ofstream(config) << "enable-shm = no\n");
  ASSERT_EQ(setenv("PULSE_CLIENTCONFIG", config.c_str(), 1), 0);
  struct Unset {
    ~Unset() { unsetenv("PULSE_CLIENTCONFIG"); }
  } unset;
  LiveControl live(mixer::createPulseMixerDevice({.server = "unix:" + path}));
  awaitMeter(live);
  EXPECT_EQ(proxy.refused(), 1);
  Child tone = server->play(0.5, 1.5);
  int inARow = 0;
  EXPECT_TRUE(live.pollUntil(
      [&] { return (inARow = near(live.state().MeterValue, 0.5) ? inARow + 1 : 0) == 10; }, 10s));
  EXPECT_EQ(proxy.refused(), 1);  // and it is not asked again
}

TEST_F(PulseMeter, ReadsZeroRatherThanTheLastLevelWhenNothingArrives) {
  ASSERT_TRUE(startServer());
  LiveControl live(device());
  Child tone = server->play(0.5, 10);
  ASSERT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.5); }, 10s));
  // A stopped server keeps the connection but sends nothing: silence, not a frozen level.
  server->freeze();
  const auto frozen = Clock::now();
  EXPECT_TRUE(live.pollUntil([&] { return live.state().MeterValue == 0; }, 2s));
  RecordProperty("zero_ms_after_freeze", int(msSince(frozen)));
  server->thaw();
  EXPECT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.5); }, 10s));
}

TEST_F(PulseMeter, LetsTheOutputSuspendAndWakesWithIt) {
  // PipeWire suspends an idle output by itself, after a few seconds.
  if (defaultKind() == ServerKind::PulseAudio)
    ASSERT_TRUE(startServer({.modules = {"module-suspend-on-idle timeout=1"}}));
  else
    ASSERT_TRUE(startServer());
  LiveControl live(device());
  awaitMeter(live);
  {
    Child tone = server->play(0.5, 1);
    ASSERT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.5); }, 10s));
    ASSERT_TRUE(live.pollUntil([&] { return !tone.running(); }, 10s));
  }
  // The meter's own stream must not count as a use of the output.
  int polls = 0;
  EXPECT_TRUE(
      live.pollUntil([&] { return ++polls % 10 == 0 && sinkState("vsink") == "SUSPENDED"; }, 10s));
  EXPECT_EQ(live.state().MeterValue, 0);
  Child again = server->play(0.9, 10);
  EXPECT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.9); }, 10s));
}

TEST_F(PulseMeter, FollowsTheDefaultOutput) {
  ASSERT_TRUE(startServer());
  std::string module;
  ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=other"}, &module), 0);
  ASSERT_EQ(server->pactl({"set-default-sink", "vsink"}), 0);
  LiveControl live(device());
  // Ten readings in a row, so a passing mixture of two tones does not count.
  auto reads = [&](double amplitude) {
    int inARow = 0;
    return live.pollUntil(
        [&] { return (inARow = near(live.state().MeterValue, amplitude) ? inARow + 1 : 0) == 10; },
        10s);
  };
  // The server takes the streams of the old default output along to the new one, so each
  // tone plays on an output that is not the default until the switch.
  Child loud = server->play(0.9, 10, "other");
  ASSERT_EQ(server->pactl({"set-default-sink", "other"}), 0);
  EXPECT_TRUE(reads(0.9));
  loud.stop();
  Child quiet = server->play(0.25, 10, "vsink");
  ASSERT_EQ(server->pactl({"set-default-sink", "vsink"}), 0);
  EXPECT_TRUE(reads(0.25));

  // Removing the output the meter listens to: it goes on with the one that becomes the default.
  ASSERT_EQ(server->pactl({"set-default-sink", "other"}), 0);  // the quiet tone comes along
  EXPECT_TRUE(reads(0.25));
  ASSERT_EQ(server->pactl({"unload-module", module.substr(0, module.find('\n'))}), 0);
  std::string monitor;                                          // the index of vsink.monitor
  for (const std::string& line : server->listShort("sources"))  // "index name driver ..."
    if (field(line, 1) == "vsink.monitor") monitor = field(line, 0);
  int polls = 0;
  EXPECT_TRUE(live.pollUntil(
      [&] {
        if (++polls % 10 != 0) return false;
        auto outputs = server->listShort("source-outputs");  // "index source client ..."
        return outputs.size() == 1 && field(outputs[0], 1) == monitor;
      },
      10s))
      << "the meter did not come back to vsink.monitor";
  EXPECT_TRUE(reads(0.25));
}

TEST_F(PulseMeter, EveryHandleReadsSilenceWhileTheServerIsGoneAndComesBackOnItsOwn) {
  ASSERT_TRUE(startServer());
  LiveControl live(device());
  MeterHandle kept, dropped;
  ASSERT_EQ(kept.opened(), MMSYSERR_NOERROR);
  ASSERT_EQ(dropped.opened(), MMSYSERR_NOERROR);
  ASSERT_TRUE(kept.findMeter());
  ASSERT_TRUE(dropped.findMeter());
  std::int32_t value = 0;
  {
    Child tone = server->play(0.5, 10);
    ASSERT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.5); }, 10s));
    ASSERT_TRUE(kept.awaitNear(0.5, 2s, value)) << value;
    server->kill();
  }
  // A read of a lost server succeeds with silence: the control's level falls instead of
  // standing at the last reading.
  EXPECT_TRUE(live.pollUntil([&] { return live.state().MeterValue == 0; }, 1s));
  value = 1234;
  EXPECT_EQ(kept.read(value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 0);

  dropped.close();   // while it waits to reconnect
  MeterHandle late;  // an open while no server is there
  EXPECT_EQ(late.opened(), MMSYSERR_NOERROR);
  EXPECT_TRUE(late.findMeter());

  ASSERT_TRUE(server->start().empty());
  Child again = server->play(0.9, 10);
  // Every handle comes back, each as it is read: a handle does its work in its reads.
  std::int32_t lateValue = 0;
  EXPECT_TRUE(live.pollUntil(
      [&] {
        return near(live.state().MeterValue, 0.9) && kept.read(value) == MMSYSERR_NOERROR &&
               near(value, 0.9) && late.read(lateValue) == MMSYSERR_NOERROR && near(lateValue, 0.9);
      },
      10s))
      << value << " " << lateValue;
}

TEST_F(PulseMeter, WithoutAServerTheControlOpensAndWaitsInSilence) {
  PulseServer nowhere;  // its folder, never started
  const auto pulse = mixer::createPulseMixerDevice({.server = nowhere.address()});
  LiveControl live(pulse);
  EXPECT_NE(live.state().MixerHandle, nullptr);
  EXPECT_TRUE(live.site.messages().empty());
  live.poll();
  EXPECT_EQ(live.state().MeterValue, 0);
  EXPECT_EQ(pulse->problem(),
            "no sound server answers at " + nowhere.address() + " (Connection refused)");
}

TEST_F(PulseMeter, AServerWithoutOutputsIsMeteredOnceOneAppears) {
  ASSERT_TRUE(startServer({.nullSink = false, .modules = {}}));
  const auto pulse = device();
  LiveControl live(pulse);
  EXPECT_NE(live.state().MixerHandle, nullptr);
  EXPECT_TRUE(live.site.messages().empty());
  EXPECT_TRUE(
      live.pollUntil([&] { return pulse->problem() == "the sound server has no output"; }, 5s))
      << pulse->problem();
  EXPECT_EQ(live.state().MeterValue, 0);

  ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=late"}), 0);
  ASSERT_EQ(server->pactl({"set-default-sink", "late"}), 0);
  Child tone = server->play(0.5, 10);
  EXPECT_TRUE(live.pollUntil([&] { return near(live.state().MeterValue, 0.5); }, 10s));
  EXPECT_EQ(pulse->problem(), "");
}

TEST_F(PulseMeter, TwoHandlesAreTwoConnections) {
  ASSERT_TRUE(startServer());
  mixer::ScopedMixerDevice installed(0, device());
  auto a = std::make_unique<MeterHandle>();
  MeterHandle b;
  ASSERT_TRUE(a->findMeter());
  ASSERT_TRUE(b.findMeter());
  Child tone = server->play(0.5, 10);
  Pacer pacer;
  std::int32_t va = 0, vb = 0;
  EXPECT_TRUE(within(10s,
                     [&] {
                       pacer.wait();
                       return a->read(va) == MMSYSERR_NOERROR && b.read(vb) == MMSYSERR_NOERROR &&
                              near(va, 0.5) && near(vb, 0.5);
                     }))
      << va << " " << vb;
  EXPECT_EQ(server->listShort("source-outputs").size(), 2u);

  a.reset();
  EXPECT_TRUE(within(5s, [&] {
    pacer.wait();
    return server->listShort("source-outputs").size() == 1;
  }));
  EXPECT_TRUE(within(2s, [&] {
    pacer.wait();
    return b.read(vb) == MMSYSERR_NOERROR && near(vb, 0.5);
  })) << vb;
}

TEST_F(PulseMeter, HandlesAddNoThreadsAndClosingOneEndsItsConnection) {
  ASSERT_TRUE(startServer());
  mixer::ScopedMixerDevice installed(0, device());
  Child tone = server->play(0.5, 10);
  const int threads = threadCount();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<MeterHandle>> handles;
    for (int i = 0; i < 3; ++i) {
      handles.push_back(std::make_unique<MeterHandle>());
      ASSERT_EQ(handles.back()->opened(), MMSYSERR_NOERROR);
      ASSERT_TRUE(handles.back()->findMeter());
    }
    EXPECT_EQ(threadCount(), threads);  // the reads take the server's values in themselves
    // Some rounds close at once, some while the level streams in.
    Pacer pacer;
    std::int32_t value = 0;
    for (int poll = 0; poll < round * 5; ++poll) {
      pacer.wait();
      for (auto& h : handles) EXPECT_EQ(h->read(value), MMSYSERR_NOERROR);
    }
    handles.clear();
    EXPECT_EQ(threadCount(), threads);
  }
  Pacer pacer;
  EXPECT_TRUE(within(5s, [&] {
    pacer.wait();
    return server->listShort("source-outputs").empty();
  }));
}

}  // namespace
}  // namespace testing_pulse
