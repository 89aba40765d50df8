// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/host/Conversion.h"
#include "platform/host/IntegerText.h"
#include "platform/host/TextTrim.h"
#include "platform/host/Utf8.h"

namespace {

// Pins down the edge cases of the host's text helpers: trimming, decimal parsing, shortening for
// messages and UTF-8 checking. Most tests run a table of inputs through one helper and print the
// input when a case fails. The last test follows a refused value through toLong to see that its
// error message is shortened as well.
TEST(TextHelpers, TrimmedTakesBlanksOrTheGivenCharactersOffBothEnds) {
  struct Case {
    std::string_view text, chars, expected;
  };
  // Inner blanks stay, and a text of blanks alone becomes empty. kBlanks covers neither \r nor \n,
  // so a caller that wants a line's \r removed has to list it, as the fifth case does.
  for (const Case& c : {Case{"  a b\t", host::kBlanks, "a b"}, Case{" \t ", host::kBlanks, ""},
                        Case{"", host::kBlanks, ""}, Case{"x\r", host::kBlanks, "x\r"},
                        Case{" x \r", " \t\r", "x"}, Case{"\nx", host::kBlanks, "\nx"}})
    EXPECT_EQ(host::trimmed(c.text, c.chars), c.expected) << '"' << c.text << '"';
}

// The whole text must be one number: nothing is skipped, and a value out of range gives nullopt
// instead of wrapping or being clamped. Both ends of the 32-bit range parse, and one step past
// either end does not.
TEST(TextHelpers, ParseDecimalReadsOnlyASignAndDigitsThatFit) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> expected;
  };
  for (const Case& c :
       {Case{"0", 0}, Case{"+17", 17}, Case{"-17", -17}, Case{"007", 7},
        Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
        Case{"2147483648", std::nullopt}, Case{"-2147483649", std::nullopt}, Case{"", std::nullopt},
        Case{"+", std::nullopt}, Case{"-", std::nullopt}, Case{" 1", std::nullopt},
        Case{"1 ", std::nullopt}, Case{"1.0", std::nullopt}, Case{"1e3", std::nullopt},
        Case{"0x10", std::nullopt}, Case{"+-1", std::nullopt},
        Case{"99999999999999999999", std::nullopt}})
    EXPECT_EQ(host::parseDecimal<std::int32_t>(c.text), c.expected) << '"' << c.text << '"';

  EXPECT_EQ(host::parseDecimal<std::int64_t>("86400000000"), 86400000000LL);
  // A minus sign does not wrap round to a large unsigned value.
  EXPECT_EQ(host::parseDecimal<unsigned>("-1"), std::nullopt);
  // Both bounds are inclusive: 1 and 9 pass, 0 and 10 do not.
  EXPECT_EQ(host::parseDecimalIn<int>("1", 1, 9), 1);
  EXPECT_EQ(host::parseDecimalIn<int>("9", 1, 9), 9);
  EXPECT_EQ(host::parseDecimalIn<int>("0", 1, 9), std::nullopt);
  EXPECT_EQ(host::parseDecimalIn<int>("10", 1, 9), std::nullopt);
}

TEST(TextHelpers, AbbreviatedCutsBetweenCharactersAndHidesControlCharacters) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  // The limit counts the bytes kept from the text, and the dots come on top: "abcdef" cut at 3
  // gives six bytes. A control character or an invalid byte becomes a single question mark.
  for (const Case& c : {Case{"short", 80, "short"}, Case{"abcdef", 3, "abc..."},
                        // "é" is two bytes: three of them do not fit in five.
                        Case{"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9..."},
                        Case{"a\nb\tc\x7F", 80, "a?b?c?"}, Case{"bad \xFF byte", 80, "bad ? byte"}})
    EXPECT_EQ(host::abbreviated(c.text, c.maxBytes), c.expected) << c.text;
}

TEST(TextHelpers, Utf8RefusesOverlongFormsSurrogatesAndCutSequences) {
  for (std::string_view good :
       {"", "plain", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(host::isValidUtf8(good)) << good;
  for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xC3", "\xE2\x82", "\x80", "\xFF"})
    EXPECT_FALSE(host::isValidUtf8(bad));
}

TEST(TextHelpers, ARefusedHugeValueIsEchoedShort) {
  // About 21 million digits; the trailing x added below makes the text no number, so the
  // conversion has to refuse it.
  const std::string huge(20u << 20, '7');
  std::string message;
  try {
    host::toLong(host::Variant(huge + "x"), "Style");
  } catch (const host::ConversionError& e) {
    message = e.what();
  }
  // The message stays empty when nothing was thrown, so this also catches a conversion that
  // wrongly succeeds.
  ASSERT_FALSE(message.empty());
  EXPECT_LT(message.size(), 200u) << message.substr(0, 300);
  EXPECT_NE(message.find("\"" + std::string(80, '7') + "...\""), std::string::npos) << message;
  EXPECT_NE(message.find("Style"), std::string::npos) << message;
}

}  // namespace
