// SPDX-License-Identifier: MIT
// The spelling of a sound source: what each text means, what is refused and why, and the way
// back to text.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mixer/SoundSource.h"

namespace {

using mixer::SoundSource;
using Kind = SoundSource::Kind;

// Table-driven checks of the text forms a user can give for a sound source and a latency, and of
// the delay line that holds level readings back. Each row goes through the parser with a fresh
// error string; accepted rows are compared by value, refused ones by their message. Accepted
// sources are also turned back into text, which need not equal the input.
TEST(SoundSource, EachSpellingNamesItsKind) {
  struct Row {
    const char* text;
    SoundSource source;
    const char* back;  // what describeSoundSource gives
  };
  // The empty text, output and output: all give the default source, whose text is empty, while
  // input: comes back without its colon.
  const Row rows[] = {
      {"", {}, ""},
      {"output", {}, ""},
      {"output:", {}, ""},
      {"output:alsa_output.pci.analog-stereo",
       {Kind::Output, "alsa_output.pci.analog-stereo"},
       "output:alsa_output.pci.analog-stereo"},
      {"input", {Kind::Input}, "input"},
      {"input:", {Kind::Input}, "input"},
      {"input:mic:left", {Kind::Input, "mic:left"}, "input:mic:left"},  // the rest is the name
      {"app:Music Player", {Kind::Application, "Music Player"}, "app:Music Player"},
      {"pid:42", {Kind::Process, {}, 42}, "pid:42"},
      {"pushed", {Kind::Pushed}, "pushed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string error;
    const auto source = mixer::parseSoundSource(row.text, error);
    // Asserted, since the lines below dereference the result.
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(*source, row.source);
    EXPECT_EQ(mixer::describeSoundSource(*source), row.back);
  }
  std::string error;
  // Kept out of the table because self becomes the process id at parse time, so the expected value
  // changes with each run.
  EXPECT_EQ(mixer::parseSoundSource("self", error), (SoundSource{Kind::Process, {}, getpid()}));
}

TEST(SoundSource, ABadSpellingIsRefusedWithWhatWouldDo) {
  struct Row {
    const char* text;
    const char* says;
  };
  // The first row spells out the whole list of choices; later rows give just enough of the message
  // to tell which rule refused them. The twenty nines exceed a 64-bit integer, so overflow has to
  // end in a refusal too.
  const Row rows[] = {
      {"speaker",
       "the source \"speaker\" is not one of output, output:NAME, input, input:NAME, "
       "app:NAME, pid:N, self, pushed"},
      {"Output:x", "the source \"Output:x\" is not one of"},
      {"app:", "the source \"app:\" names no application; write app:NAME"},
      {"pid:", "the source \"pid:\" needs a process id"},
      {"pid:0", "the source \"pid:0\" needs a process id"},
      {"pid:-3", "the source \"pid:-3\" needs a process id"},
      {"pid:12x", "the source \"pid:12x\" needs a process id"},
      {"pid:99999999999999999999", "needs a process id"},
      {"self:1", "is not one of"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string error;
    EXPECT_FALSE(mixer::parseSoundSource(row.text, error));
    // A substring search, because most rows hold only part of the message.
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
  }
}

TEST(Latency, IsOffAutoOrWholeMillisecondsUpToTwoSeconds) {
  using mixer::Latency;
  using Mode = Latency::Mode;
  struct Row {
    const char* text;
    // Empty when the text must be refused.
    std::optional<Latency> latency;
  };
  const Row rows[] = {
      {"off", Latency{}},
      {"auto", Latency{Mode::Auto}},
      {"0", Latency{Mode::Fixed, 0}},
      {"200", Latency{Mode::Fixed, 200}},
      {"2000", Latency{Mode::Fixed, 2000}},
      {"2001", std::nullopt},
      {"-5", std::nullopt},
      {"200ms", std::nullopt},
      {"", std::nullopt},
      {"Auto", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string error;
    // Comparing optionals covers both outcomes: a refused text must equal nullopt, an accepted one
    // the exact value.
    EXPECT_EQ(mixer::parseLatency(row.text, error), row.latency);
    if (!row.latency) {
      EXPECT_EQ(error, std::string("the latency \"") + row.text +
                           "\" is not off, auto or a whole number of milliseconds from 0 to 2000");
    }
  }
}

TEST(ReadingDelay, GivesBackEachReadingAFixedNumberOfPollsLater) {
  mixer::ReadingDelay none;
  EXPECT_EQ(none.pass(7), 7);  // no delay: the reading itself
  mixer::ReadingDelay delay;
  delay.setPolls(10);  // 200 ms of 20 ms polls
  std::vector<int> out;
  // A single spike goes in at poll 3 and must come out at poll 13, ten polls later; the outputs
  // before the line has filled must be 0.
  for (int poll = 0; poll < 25; ++poll) out.push_back(delay.pass(poll == 3 ? 16384 : 0));
  for (int poll = 0; poll < 25; ++poll) EXPECT_EQ(out[poll], poll == 13 ? 16384 : 0) << poll;
  delay.setPolls(100000);  // the longest it holds
  // An oversized request is cut to the capacity less one, and the next check ties that length to
  // the longest latency, so the two constants have to change together.
  EXPECT_EQ(delay.polls(), mixer::ReadingDelay::kCapacity - 1);
  EXPECT_EQ(delay.polls() * mixer::kPollMs, mixer::kMaxLatencyMs);
}

}  // namespace
