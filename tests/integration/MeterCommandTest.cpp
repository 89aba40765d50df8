// SPDX-License-Identifier: MIT
// visu meter against a private sound server, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/HeardTone.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

struct MeterRun {
  std::optional<int> status;
  std::string out, err;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs visu meter with the arguments as a client of `server`, with its files in its folder.
MeterRun runMeter(const std::vector<std::string>& args, const PulseServer& server) {
  const std::string& folder = server.folder();
  std::vector<std::string> argv = {VISU_TOOL_PATH, "meter"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = folder + "/meter.out", err = folder + "/meter.err";
  std::remove(out.c_str());
  std::remove(err.c_str());
  auto env = server.environment();
  env.emplace_back("PULSE_SERVER", server.address());
  Child child = spawn(argv, env, out, err);
  MeterRun run;
  run.status = child.wait(std::chrono::milliseconds(60000));
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

TEST(VisuMeterFailures, SaysWhatIsWrongAndExitsWithItsStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, or how it starts for a usage error
  };
  const Case cases[] = {
      {{"--seconds", "0"}, 2, "visu meter: --seconds takes a whole number"},
      {{"--seconds", "1.5"}, 2, "visu meter: --seconds takes a whole number"},
      {{"--seconds"}, 2, "visu meter: --seconds takes a whole number"},
      {{"--loud"}, 2, "visu meter: unknown option \"--loud\""},
  };
  PulseServer nowhere;  // a private folder with no server in it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no server" : c.args.front() + " " + c.args.back());
    MeterRun run = runMeter(c.args, nowhere);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(VisuMeter, WithoutAServerReadsSilenceAndSaysWhyOnce) {
  PulseServer nowhere;  // a private folder with no server in it
  MeterRun run = runMeter({"--seconds", "1"}, nowhere);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "visu meter: no sound server answers at " + nowhere.address() +
                         " (Connection refused); reading silence until it is there.\n");
  std::stringstream lines(run.out);
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count)
    EXPECT_EQ(text, "MeterValue 0  WaveLevel 0.0");
  EXPECT_EQ(count, 50);
}

TEST(VisuMeter, PrintsWhatTheControlReadsAtEveryPoll) {
  // A meter of the test's own holds the output's stream open until the tool is done.
  HeardTone heard;
  ASSERT_EQ(heard.start(0.5, 10), "");
  const PulseServer& server = heard.server;

  MeterRun run = runMeter({"--seconds", "1"}, server);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::regex line("MeterValue (\\d+)  WaveLevel (\\d+\\.\\d)");
  std::stringstream lines(run.out);
  int count = 0, audible = 0;
  long previous = 0;
  for (std::string text; std::getline(lines, text); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    // The control's level is the reading of the poll before, on its scale of 0..100.
    char level[32];
    std::snprintf(level, sizeof level, "%.1f", previous / 327.67);
    EXPECT_EQ(m[2].str(), level) << text;
    previous = std::stol(m[1].str());
    audible += near(std::int32_t(previous), 0.5);
  }
  EXPECT_EQ(count, 50);  // one line per 20 ms poll
  EXPECT_GT(audible, 25) << run.out;
}

TEST(VisuMeter, SleepsWhileNothingPlaysAndWakesWhenAStreamStarts) {
  PulseServer server;
  ASSERT_EQ(server.start(), "");
  const std::string out = server.folder() + "/sleep.out", err = server.folder() + "/sleep.err";
  auto env = server.environment();
  env.emplace_back("PULSE_SERVER", server.address());
  Child meter =
      spawn({VISU_TOOL_PATH, "meter", "--sleep-when-idle", "--seconds", "20"}, env, out, err);
  auto says = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(err).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  ASSERT_TRUE(says("asleep until a stream starts")) << readFile(err);
  const auto lines = [&] {
    const std::string text = readFile(out);
    return std::count(text.begin(), text.end(), '\n');
  };
  const auto asleep = lines();
  // Nothing printed while it sleeps, over a stretch of 25 polls.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(lines(), asleep);
  // Its meter's stream is corked, so the output may suspend.
  const PulseServer::RecordStreams streams = server.recordStreams();
  EXPECT_GE(streams.all, 1);
  EXPECT_EQ(streams.corked, streams.all);
  Child tone = server.play(0.5, 20);
  ASSERT_TRUE(says("visu meter: awake.")) << readFile(err);
  EXPECT_EQ(server.recordStreams().corked, 0);
  const auto awake = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lines() < asleep + 25 && std::chrono::steady_clock::now() < awake)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(lines(), asleep + 25);
}

}  // namespace
}  // namespace testing_pulse
