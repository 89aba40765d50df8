// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <zlib.h>

#include "control/Visu.h"
#include "headless/HeadlessControl.h"
#include "platform/host/BagFile.h"
#include "platform/host/Base64.h"
#include "platform/host/Conversion.h"
#include "platform/qt/PngPictureCodec.h"

namespace {

namespace fs = std::filesystem;
using host::BagFileError;
using host::BagSection;
using host::Variant;

// Every test passes this one codec to the reader and writer, which need it to turn pictures into
// PNG data and back. The PngPictureCodec tests at the end call it directly.
qthost::PngPictureCodec codec;

// The fixed name is not opened as a file. It only gives the errors their "settings.bag:<line>: "
// start, which the error tests compare against.
std::vector<BagSection> parse(std::string_view text) {
  return host::parseBagText(text, "settings.bag", codec);
}

// Only BagFileError is turned into text. Any other exception leaves the function and fails the
// test, so a parser that throws the wrong type is noticed.
std::string parseError(std::string_view text) {
  try {
    parse(text);
  } catch (const BagFileError& e) {
    return e.what();
  }
  // This text lacks the "settings.bag" start, so input that is wrongly accepted fails the callers'
  // prefix checks.
  return "(no error)";
}

// Two missing pictures count as equal, but a missing one and an empty one do not. The sizes are
// compared as well as the pixels because a 3 by 2 and a 2 by 3 picture can hold the same six
// values.
bool samePicture(const host::PictureRef& a, const host::PictureRef& b) {
  if (!a || !b) return !a && !b;
  return a->width() == b->width() && a->height() == b->height() && a->pixels() == b->pixels();
}

host::PictureRef testPicture() {
  // Alpha from 0 to 255 with colours under it, so premultiplying anywhere would show.
  return std::make_shared<const host::Picture>(
      3, 2,
      std::vector<std::uint32_t>{0x00FFFFFF, 0x80123456, 0xFF000000, 0xFFFFFFFF, 0x7F00FF00,
                                 0x01020304});
}

// The name is left unset, so the key lands in the unnamed section, which is written without a
// header and is read back as sections[0].
std::vector<BagSection> oneSection(std::string key, Variant value) {
  std::vector<BagSection> sections(1);
  sections[0].bag.set(key, std::move(value));
  return sections;
}

// A folder of its own for each test that touches files, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "bagfile-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in the buffer it is given, so it
    // needs a writable string, and that string is the folder's path afterwards. When the
    // constructor throws, the destructor does not run; no folder exists then, so nothing is left
    // to remove.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
  }
  // remove_all deletes a symbolic link itself, not the file it points to, so a test may leave
  // links in the folder.
  ~TempFolder() override { fs::remove_all(dir); }
  // The tests use this to show that a write leaves no helper file beside the bag. A directory
  // iterator gives names in no fixed order, so they are sorted before anyone compares them.
  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Binary mode keeps carriage returns and line feeds as they are on disk. A file that cannot be
  // opened gives an empty string, the same as an empty file.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

// ---- The format ------------------------------------------------------------------------------

TEST(BagFileFormat, EachKindIsWrittenAsItsTextAndReadsBackUnchanged) {
  struct Case {
    Variant value;
    std::string text;
  };
  const Case cases[] = {
      {Variant::boolean(host::True), "True"},
      {Variant::boolean(host::False), "False"},
      {Variant(std::int32_t{0}), "0"},
      {Variant(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {Variant(std::numeric_limits<std::int32_t>::max()), "2147483647"},
      {Variant(0.1), "0.1"},
      {Variant(1.0), "1.0"},  // stays a double, not an integer
      {Variant(-0.0), "-0.0"},
      {Variant(1e300), "1e+300"},
      {Variant(5e-324), "5e-324"},
      {Variant(-123456.789), "-123456.789"},
      {Variant(""), "\"\""},
      {Variant("a \"q\" \\ b\n\tc Gr\u00fc\u00dfe"), R"("a \"q\" \\ b\n\tc Grüße")"},
      {Variant("#not = a comment"), "\"#not = a comment\""},
      {Variant(), "Empty"},
      {Variant(host::makeEmptyPicture()), "picture:empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each value makes the whole trip: it is put in a bag, written as text, looked for in that
    // text, parsed again and compared.
    const std::string written = host::serialiseBags(oneSection("Key", c.value), codec);
    // The line feeds on both sides make this a match of the whole line, so "0" is not satisfied by
    // "0.1". The one in front is there even for the first key, because the writer starts the text
    // with a comment line.
    EXPECT_NE(written.find("\nKey = " + c.text + "\n"), std::string::npos) << written;
    const auto sections = parse(written);
    ASSERT_EQ(sections.size(), 1u);
    const Variant* back = sections[0].bag.find("Key");
    ASSERT_NE(back, nullptr);
    // The kind is compared before the value, so 1.0 that came back as the integer 1 fails here
    // even if the two would compare equal.
    EXPECT_EQ(back->storage().index(), c.value.storage().index());
    if (c.value.isDouble()) {
      // Doubles are compared bit by bit because -0.0 == 0.0 is true; an ordinary comparison would
      // not see a lost sign. It also demands that 0.1 and 5e-324 come back as the very same
      // double, not merely a close one.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back->asDouble()),
                std::bit_cast<std::uint64_t>(c.value.asDouble()));
    } else if (c.value.isPicture()) {
      // An empty picture must come back as a picture object without pixels, not as a null
      // reference.
      EXPECT_TRUE(back->asPicture() && back->asPicture()->isEmpty());
    } else {
      EXPECT_EQ(*back, c.value);
    }
  }
}

TEST(BagFileFormat, PictureKeepsEveryPixelAndItsAlpha) {
  const std::string written = host::serialiseBags(oneSection("Picture", testPicture()), codec);
  // Only the start of the data is compared, so the test does not depend on how the encoder
  // compresses the pixels.
  EXPECT_NE(written.find("\nPicture = png:iVBORw0KGgo"), std::string::npos) << written;
  const auto sections = parse(written);
  // The key was stored as "Picture" and is looked up as "picture", because bags ignore the case of
  // keys.
  const Variant* back = sections[0].bag.find("picture");
  ASSERT_TRUE(back && back->isPicture());
  EXPECT_TRUE(samePicture(back->asPicture(), testPicture()));
}

TEST(BagFileFormat, ReadsOtherSpellingsOfEachKind) {
  struct Case {
    std::string line;
    Variant value;
  };
  // Blanks and tabs around the key and the value do not count, but those inside quotes do. A dot
  // or an exponent makes the number a double, so "2." is 2.0 and "+1E3" is 1000.0, while "007" and
  // "-0" are integers. The words True, False and Empty may be in any case.
  const Case cases[] = {
      {"K=true", Variant::boolean(host::True)},
      {"K = FALSE", Variant::boolean(host::False)},
      {"\t K \t=\t +5 \t", Variant(std::int32_t{5})},
      {"K = -0", Variant(std::int32_t{0})},
      {"K = 007", Variant(std::int32_t{7})},
      {"K = 2.", Variant(2.0)},
      {"K = .5", Variant(0.5)},
      {"K = +1E3", Variant(1000.0)},
      {"K = 1e-2", Variant(0.01)},
      {"K = \"tab\there\"", Variant("tab\there")},
      {"K = \"a = b\"", Variant("a = b")},
      {"K = eMPTY", Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // None of these lines ends in a line feed, so each case also reads an unfinished last line. A
    // key before any header belongs to the unnamed section, hence index 0.
    const auto sections = parse(c.line);
    const Variant* v = sections[0].bag.find("K");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, c.value);
  }
  // The empty picture is tested apart from the table because it is judged by isEmpty and not by
  // ==.
  const auto pictures = parse("K = Picture:EMPTY");
  const Variant* p = pictures[0].bag.find("K");
  ASSERT_TRUE(p && p->isPicture());
  EXPECT_TRUE(p->asPicture() && p->asPicture()->isEmpty());
}

TEST(BagFileFormat, SectionsCommentsBlankLinesAndLineEnds) {
  // The text mixes both line ends, starts with a byte order mark that must not become part of the
  // first line, and ends in a header without a line feed, which still opens a section.
  const std::string text =
      "\xEF\xBB\xBF# a comment\r\n"
      "Top = 1\r\n"
      "\n"
      "   # an indented comment\n"
      "[ Visu1 ]\n"
      "Style = 2\n"
      "\t\n"
      "[visu-2.b]\n"
      "style = 3\n"
      "[Empty_One]";
  const auto sections = parse(text);
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].name, "");
  EXPECT_EQ(sections[1].name, "Visu1");
  EXPECT_EQ(sections[2].name, "visu-2.b");
  EXPECT_EQ(sections[3].name, "Empty_One");
  // Comments and blank lines leave no entries behind; only "Top = 1" counts in the unnamed
  // section.
  EXPECT_EQ(sections[0].bag.entries().size(), 1u);
  EXPECT_EQ(*sections[0].bag.find("top"), Variant(std::int32_t{1}));
  // Section names keep the case in which they were written, as the checks above show, but are
  // found in any case. The pointer is checked first because the next lines read through it.
  ASSERT_NE(host::findSection(sections, "VISU1"), nullptr);
  EXPECT_EQ(*host::findSection(sections, "VISU1")->bag.find("Style"), Variant(std::int32_t{2}));
  EXPECT_EQ(*host::findSection(sections, "Visu-2.B")->bag.find("Style"), Variant(std::int32_t{3}));
  EXPECT_TRUE(host::findSection(sections, "empty_one")->bag.entries().empty());
  // A name that is not in the file gives a null pointer, not an error and not a new empty section.
  EXPECT_EQ(host::findSection(sections, "Visu3"), nullptr);
}

TEST(BagFileFormat, UnnamedSectionExistsWithoutHeadersOrWhenItHoldsKeys) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // With no header at all, even an empty text gives one unnamed section, so callers may use index
  // 0. Once there is a header, the unnamed section appears only if a key comes before it; a
  // comment there is not enough.
  const Case cases[] = {
      {"", {""}},
      {"# nothing but a comment\n\n", {""}},
      {"A = 1\n", {""}},
      {"# before the header\n[B]\n", {"B"}},
      {"A = 1\n[B]\n", {"", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> names;
    for (const auto& s : parse(c.text)) names.push_back(s.name);
    EXPECT_EQ(names, c.names);
  }
}

TEST(BagFileFormat, SerialisedFileKeepsSectionAndKeyOrder) {
  std::vector<BagSection> sections(3);
  // Zeta is set before Alpha so that a writer which sorted its keys would fail the comparison
  // below.
  sections[0].bag.set("Zeta", std::int32_t{1});
  sections[0].bag.set("Alpha", Variant::boolean(true));
  sections[1].name = "Visu1";
  sections[1].bag.set("Style", std::int32_t{2});
  sections[1].bag.set("Name", "x");
  sections[2].name = "Visu2";
  const std::string written = host::serialiseBags(sections, codec);
  // The exact text fixes the layout: one comment line at the top, no header for the unnamed
  // section, a blank line before each header, and a header even for a section without keys, so
  // that Visu2 is not lost on reading back.
  EXPECT_EQ(written,
            "# Property bags of Visu controls, one [section] per control: UTF-8 text, Key = "
            "Value.\n"
            "Zeta = 1\n"
            "Alpha = True\n"
            "\n"
            "[Visu1]\n"
            "Style = 2\n"
            "Name = \"x\"\n"
            "\n"
            "[Visu2]\n");
  const auto back = parse(written);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].bag.entries(), sections[1].bag.entries());
  EXPECT_EQ(back[0].bag.entries(), sections[0].bag.entries());
  EXPECT_TRUE(back[2].bag.entries().empty());
}

TEST(BagFileFormat, Base64IsStrict) {
  std::string bytes;
  // All 256 byte values appear once, so each one passes through the encoder and decoder in the
  // longest run below.
  for (int i = 0; i < 256; ++i) bytes += char(i);
  // The lengths cover each kind of ending: 0 and 3 need no padding, 1, 4 and 256 leave one byte
  // over and need two '=', and 2 leaves two bytes over and needs one.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 256u}) {
    std::string back;
    ASSERT_TRUE(host::decodeBase64(host::encodeBase64(bytes.substr(0, n)), back));
    EXPECT_EQ(back, bytes.substr(0, n));
  }
  EXPECT_EQ(host::encodeBase64("hello"), "aGVsbG8=");
  std::string out;
  // The list holds missing, surplus and misplaced padding, blanks, a line feed and a character
  // outside the alphabet. "aGVsbG9=" is well formed but has bits left over that are not zero: '9'
  // stands for 61, binary 111101, and before a single '=' the last two bits must be 00. "QR=="
  // fails likewise, as 'R' is 17 and its last four bits are 0001.
  for (const char* bad : {"aGVsbG8", "aGVsbG8==", "aGV=bG8=", "aGVsbG9=", "QR==", "a===",
                          "aGVs bG8=", "aGVs\nbG8=", "aGVsbG8-", "====", "=AAA"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(host::decodeBase64(bad, out));
  }
}

// ---- Errors ----------------------------------------------------------------------------------

TEST(BagFileErrors, MalformedLinesNameTheFileTheLineAndTheFault) {
  struct Case {
    std::string text;
    int line;
    std::string fault;
  };
  const Case cases[] = {
      {"# settings\n\nEnabled = True\nRefreshSpeed = abc\n", 4,
       "the value 'abc' for RefreshSpeed is not a number, text, picture, True/False or Empty."},
      {"RefreshSpeed = 25 # ms", 1, "the value '25 # ms' for RefreshSpeed is not a number"},
      {"Style = 0x10", 1, "the value '0x10' for Style is not a number"},
      {"Style = 1.2.3", 1, "the value '1.2.3' for Style is not a number"},
      {"Style = 1e", 1, "the value '1e' for Style is not a number"},
      {"A = 1\r\nStyle\r\n", 2,
       "the line 'Style' is not a 'Key = Value' pair, a [Section] header or a # comment."},
      {"= 5", 1, "the line has no key before '='."},
      {"Line Color = 5", 1, "the key 'Line Color' may hold only letters, digits and '_'."},
      {"Style =", 1, "the key Style has no value after '='."},
      {"Style = 2147483648", 1, "the integer '2147483648' for Style is outside the 32-bit range"},
      {"Style = -2147483649", 1, "the integer '-2147483649' for Style is outside the 32-bit"},
      {"X = 1e999", 1, "the number '1e999' for X is outside the range of a double."},
      {"X = -1e-999", 1, "the number '-1e-999' for X is outside the range of a double."},
      {"Name = \"abc", 1, "the text for Name has no closing double quote."},
      {"Name = \"abc\\\"", 1, "the text for Name has no closing double quote."},
      {"Name = \"a\\qb\"", 1, "the text for Name holds the unknown escape '\\q'"},
      {"Name = \"a\" b", 1, "the text for Name is followed by ' b'; nothing may follow"},
      {"Picture = png:", 1, "the picture for Picture has no data after 'png:'."},
      {"Picture = png:aGVsbG8", 1, "the picture for Picture is not valid base64"},
      {"Picture = png:aGVs*G8=", 1, "the picture for Picture is not valid base64"},
      {"Picture = png:aGVsbG8=", 1, "the picture for Picture is not a PNG image that can be read"},
      {"[Visu1]\nStyle = 1\n\nstyle = 2\n", 4,
       "the key style appears a second time in this section (first on line 2)"},
      {"[Visu1]\n[VISU1]\n", 2, "the section [VISU1] appears a second time (first on line 1)"},
      {"[Visu1\n", 1, "the section header '[Visu1' does not end with ']'."},
      {"[Visu1] x\n", 1, "the section header '[Visu1] x' does not end with ']'."},
      {"[ ]\n", 1, "the section header '[ ]' has no name."},
      {"[a b]\n", 1, "the section name 'a b' may hold only letters, digits, '_', '-' and '.'."},
      {"A = 1\nB = \"\xff\"\n", 2, "the line is not valid UTF-8 text; save the file as UTF-8."},
      {"B = \"\xc0\xaf\"", 1, "the line is not valid UTF-8 text"},      // overlong '/'
      {"B = \"\xed\xa0\x80\"", 1, "the line is not valid UTF-8 text"},  // surrogate
      {std::string("A = 1\nB = \"x\0y\"\n", 13), 2, "the line holds a control character"},
      {"A = 1\rB = 2\n", 1, "the line holds a control character"},
      {"K" + std::string(256, 'k') + " = 1", 1, "is longer than 255 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = parseError(c.text);
    const std::string where = "settings.bag:" + std::to_string(c.line) + ": ";
    // The place must open the message, for example "settings.bag:4: ", so that a reader of the
    // error finds the line at once.
    EXPECT_EQ(message.substr(0, where.size()), where) << message;
    EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    // The faults above are often cut short, so this separately checks that the message ends as a
    // full sentence.
    EXPECT_EQ(message.back(), '.') << message;
  }
}

TEST(BagFileErrors, LimitsRefuseHugeOrEndlessInputWithAShortMessage) {
  std::string manyKeys, manySections;
  for (int i = 1; i <= 257; ++i) manyKeys += "K" + std::to_string(i) + " = 1\n";
  for (int i = 1; i <= 1025; ++i) manySections += "[S" + std::to_string(i) + "]\n";
  struct Case {
    std::string name;
    std::string text;
    std::string fault;
  };
  // The large picture is (16777216 / 3) * 4 + 8 = 22369628 characters, a multiple of four, which
  // stand for 16777221 bytes, five over the limit. The 10,000,000 characters are valid base64 for
  // 7,500,000 bytes, within the limit, so they fail later, as no PNG. The text over 32 MiB would
  // be one harmless comment; it is refused for its size alone, so its message has no line number.
  const Case cases[] = {
      {"257 keys", manyKeys, "settings.bag:257: the section holds more than 256 keys"},
      {"1025 sections", manySections, "settings.bag:1025: the file holds more than 1024 sections"},
      {"picture data over 16 MiB", "Picture = png:" + std::string((16u << 20) / 3 * 4 + 8, 'A'),
       "settings.bag:1: the picture for Picture is larger than 16 MiB of PNG data"},
      {"10 MB of base64 that is no PNG", "Picture = png:" + std::string(10'000'000, 'A'),
       "settings.bag:1: the picture for Picture is not a PNG image"},
      {"a 4 MB line of junk", std::string(4'000'000, 'x'), "settings.bag:1: the line 'xxxx"},
      {"a text over 32 MiB", std::string((32u << 20) + 1, '#'),
       "settings.bag: the file is larger than 32 MiB, the most a bag file may hold."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = parseError(c.text);
    EXPECT_EQ(message.substr(0, c.fault.size()), c.fault) << message.substr(0, 200);
    // The message quotes the faulty text, so it has to shorten the quotation; otherwise a line of
    // 4 MB would make an error of 4 MB.
    EXPECT_LT(message.size(), 200u);
  }
  // Just inside the limits reads.
  manyKeys.erase(manyKeys.rfind("K257"));
  // With the line for K257 cut off, exactly 256 keys remain, which shows that the limit itself is
  // still allowed.
  EXPECT_EQ(parse(manyKeys)[0].bag.entries().size(), 256u);
}

TEST(BagFileErrors, BinaryJunkIsRefusedWithoutCrashing) {
  // A fixed start value gives the same bytes on every run, so a failing round can be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    // The lengths grow from 1 byte to 1 + 199 * 37 = 7364 bytes.
    std::string junk(std::size_t(1 + round * 37), '\0');
    for (char& c : junk) {
      // The unsigned product wraps at 32 bits by definition. The top byte is taken because the low
      // bits of such a generator repeat after few steps.
      state = state * 1103515245u + 12345u;
      c = char(state >> 24);
    }
    const std::string message = parseError("K = 1\n" + junk);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It fails too if the junk was accepted, since parseError then returns "(no error)".
    EXPECT_EQ(message.rfind("settings.bag:", 0), 0u) << message;
  }
}

TEST(BagFileErrors, WriterRefusesWhatWouldNotReadBack) {
  auto sectionsNamed = [](std::vector<std::string> names) {
    std::vector<BagSection> sections;
    for (auto& n : names) sections.push_back(BagSection{n, {}});
    return sections;
  };
  std::vector<BagSection> tooLong(1);
  // Three texts of 12 MiB make 36 MiB. Each alone would fit, so it is their sum that passes the
  // limit of 32 MiB.
  for (const char* key : {"A", "B", "C"}) tooLong[0].bag.set(key, std::string(12u << 20, 'x'));
  struct Case {
    std::string name;
    std::vector<BagSection> sections;
    std::string fault;
  };
  // The cases match rules of the reader: a key, name, number or text that it would reject must not
  // be written. The 2 by 2 picture has three pixels instead of four. The 4097 by 4096 one is given
  // no pixels at all, which spares the test some 64 MiB, since its size alone is enough to refuse
  // it.
  const Case cases[] = {
      {"text over 32 MiB", tooLong,
       "its text is larger than 32 MiB, the most a bag file may hold."},
      {"key with a blank", oneSection("Line Color", 1), "the key 'Line Color' is not letters"},
      {"empty key", oneSection("", 1), "the key '' is not letters"},
      {"NaN", oneSection("X", std::nan("")), "the value of X is not a finite number."},
      {"infinity", oneSection("X", -HUGE_VAL), "the value of X is not a finite number."},
      {"carriage return", oneSection("T", "a\rb"), "the value of T holds a control character"},
      {"not UTF-8", oneSection("T", "\xff"), "the value of T is not UTF-8 text."},
      {"pixels not matching the size",
       oneSection("P", std::make_shared<const host::Picture>(2, 2, std::vector<std::uint32_t>(3))),
       "the value of P is a picture of more than 4096 by 4096 pixels, or its pixels do not"},
      {"picture over the pixel limit",
       oneSection("P",
                  std::make_shared<const host::Picture>(4097, 4096, std::vector<std::uint32_t>{})),
       "the value of P is a picture of more than 4096 by 4096 pixels"},
      {"section name with a blank", sectionsNamed({"a b"}), "the section name 'a b' is not"},
      {"section named twice", sectionsNamed({"Visu1", "VISU1"}),
       "the section name 'VISU1' appears twice."},
      {"unnamed section not first", sectionsNamed({"Visu1", ""}),
       "its unnamed section is not the first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "(no error)";
    try {
      host::serialiseBags(c.sections, codec);
    } catch (const BagFileError& e) {
      message = e.what();
    }
    // No path is known at this level, so the message begins with a capital letter. writeBagFile
    // puts its path in front of the same sentence, as the file tests below show.
    EXPECT_EQ(message.rfind("The bag cannot be written to a file: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.fault), std::string::npos) << message;
  }
}

// ---- Files -----------------------------------------------------------------------------------

using BagFileOnDisk = TempFolder;

TEST_F(BagFileOnDisk, UnreadableOrOversizedFileIsNamed) {
  const fs::path missing = dir / "missing.bag";
  const fs::path big = dir / "big.bag";
  { std::ofstream(big).put('#'); }
  // The size is one byte above the limit. The stream was closed by its own block beforehand, so
  // the file exists and nothing is still waiting to be written.
  fs::resize_file(big, (32u << 20) + 1);  // sparse: costs no disk
  struct Case {
    fs::path path;
    std::string message;
  };
  // The system's own reason stands in brackets. A directory is included because opening it for
  // reading can succeed on Linux while reading from it fails, so the error must also be caught at
  // the read.
  const Case cases[] = {
      {missing, missing.string() +
                    ": the file cannot be read (No such file or directory); check its name and "
                    "permissions."},
      {dir, dir.string() +
                ": the file cannot be read (Is a directory); check its name and permissions."},
      {big, big.string() + ": the file is larger than 32 MiB, the most a bag file may hold."},
  };
  for (const Case& c : cases) {
    std::string message = "(no error)";
    try {
      host::readBagFile(c.path, codec);
    } catch (const BagFileError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(BagFileOnDisk, MalformedFileErrorNamesThePathAndLine) {
  const fs::path path = dir / "settings.bag";
  // The stream is a temporary that is closed at the end of this statement, so the whole text is on
  // disk before it is read.
  std::ofstream(path) << "[Visu1]\nEnabled = True\nRefreshSpeed = abc\n";
  try {
    host::readBagFile(path, codec);
    FAIL() << "no error";
  } catch (const BagFileError& e) {
    // Errors from a file name its full path where parsed text has only the name it was given; the
    // line number follows in the same form.
    EXPECT_EQ(std::string(e.what()),
              path.string() +
                  ":3: the value 'abc' for RefreshSpeed is not a number, text, picture, "
                  "True/False or Empty.");
  }
}

TEST_F(BagFileOnDisk, WriteReplacesTheFileWholeOrLeavesItAsItWas) {
  const fs::path path = dir / "settings.bag";
  host::writeBagFile(path, oneSection("Style", 1), codec);
  ::chmod(path.c_str(), 0640);
  // The mode was changed after the first write, so this second write has to carry 0640 over to the
  // new contents. A file created afresh under the usual mask would have another mode.
  host::writeBagFile(path, oneSection("Style", 2), codec);
  EXPECT_EQ(*host::readBagFile(path, codec)[0].bag.find("Style"), Variant(std::int32_t{2}));
  // The mask keeps only the nine permission bits; owner read and write plus group read are 0640.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string before = contents(path);

  // A bag that cannot be written fails before the file is touched.
  EXPECT_THROW(host::writeBagFile(path, oneSection("X", std::nan("")), codec), BagFileError);
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"settings.bag"});

  // The missing folder must be reported and not created.
  const fs::path nowhere = dir / "no-such-folder" / "settings.bag";
  try {
    host::writeBagFile(nowhere, oneSection("Style", 2), codec);
    FAIL() << "no error";
  } catch (const BagFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              nowhere.string() +
                  ": the file cannot be written (No such file or directory); check that its "
                  "folder exists and may be written to.");
  }
  try {
    // There is no FAIL here because the EXPECT_THROW above already proves that this call throws;
    // only the wording is checked.
    host::writeBagFile(path, oneSection("X", std::nan("")), codec);
  } catch (const BagFileError& e) {
    EXPECT_EQ(std::string(e.what()), path.string() +
                                         ": the bag cannot be written to a file: the value of X "
                                         "is not a finite number.");
  }
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"settings.bag"});
}

TEST_F(BagFileOnDisk, WritingThroughALinkReplacesTheFileItPointsTo) {
  const fs::path real = dir / "real.bag";
  const fs::path link = dir / "link.bag";
  host::writeBagFile(real, oneSection("Style", 1), codec);
  fs::create_symlink(real, link);
  // Putting a new file in place under the name of the link would replace the link and leave
  // real.bag with Style = 1. The writer therefore has to follow the link first.
  host::writeBagFile(link, oneSection("Style", 3), codec);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(*host::readBagFile(real, codec)[0].bag.find("Style"), Variant(std::int32_t{3}));
}

// Saving one control's section keeps every other byte: the other sections, comments, blank lines,
// the byte order mark, carriage returns and a last line without a line feed.
TEST_F(BagFileOnDisk, SavingOneSectionKeepsTheRestOfTheFileByteForByte) {
  // The unnamed section ends its lines with carriage return and line feed, the named ones with a
  // line feed alone, and the last line has neither. The expected texts count on this layout: the
  // first 29 bytes are the mark (3), the comment line (15) and "Style = 1" with its line end (11).
  const std::string file =
      "\xEF\xBB\xBF# my controls\r\nStyle = 1\r\n\r\n[Visu1]\n# the first\nEnabled = True\n"
      "Obsolete = 5\nlinecolor = 1\n\n# the second control\n[Visu2]\nEnabled = False";
  const std::string named = "# only named ones\n[Visu1]\nEnabled = True\n";
  struct Case {
    std::string name, old, section;
    std::vector<std::pair<std::string, Variant>> keys;
    std::string expected;
  };
  // A changed key keeps its place but takes the new spelling, so "linecolor = 1" becomes
  // "LineColor = 7". Keys that are not in the bag are removed, and new ones follow the last key,
  // before the blank line. A new section after an unfinished last line first needs one line feed
  // to end that line and one for the blank line. Without keys to follow, new ones go straight
  // under the header, or for the unnamed section after the opening comments.
  const Case cases[] = {
      {"named, keys kept, changed, removed and added",
       file,
       "visu1",
       {{"LineColor", 7}, {"Enabled", Variant::boolean(host::False)}, {"RefreshSpeed", 40}},
       "\xEF\xBB\xBF# my controls\r\nStyle = 1\r\n\r\n[Visu1]\n# the first\nEnabled = False\n"
       "LineColor = 7\nRefreshSpeed = 40\n\n# the second control\n[Visu2]\nEnabled = False"},
      {"the last section, without a final line feed",
       file,
       "Visu2",
       {{"Enabled", Variant::boolean(host::True)}, {"Style", 2}},
       file.substr(0, file.size() - 5) + "True\nStyle = 2\n"},
      {"a named section the file lacks",
       file,
       "Visu3",
       {{"Style", 3}},
       file + "\n\n[Visu3]\nStyle = 3\n"},
      {"the unnamed section, its carriage returns kept",
       file,
       "",
       {{"Style", 4}},
       "\xEF\xBB\xBF# my controls\r\nStyle = 4\r\n" + file.substr(29)},
      {"the unnamed section the file lacks",
       named,
       "",
       {{"Style", 5}},
       "# only named ones\nStyle = 5\n\n[Visu1]\nEnabled = True\n"},
      {"a file of comments only",
       "# nothing yet\n",
       "",
       {{"Style", 6}},
       "# nothing yet\nStyle = 6\n"},
      {"a named section without keys",
       "[Visu1]\n# empty\n[Visu2]\n",
       "Visu1",
       {{"Style", 7}},
       "[Visu1]\nStyle = 7\n# empty\n[Visu2]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses the same path, and opening the stream for writing empties the file, so
    // nothing carries over from the case before.
    const fs::path path = dir / "settings.bag";
    { std::ofstream(path, std::ios::binary) << c.old; }
    BagSection section{c.section, {}};
    // The order of the calls matters little for keys the file already has, since those keep their
    // place there.
    for (const auto& [key, value] : c.keys) section.bag.set(key, value);
    host::writeBagSection(path, section, codec);
    EXPECT_EQ(contents(path), c.expected);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"settings.bag"});
  }
}

TEST_F(BagFileOnDisk, SavingOneSectionIntoANewOrBrokenFile) {
  const fs::path fresh = dir / "new.bag";
  host::writeBagSection(fresh, BagSection{"", {}}, codec);
  // With no file to preserve, saving a section gives the same text as writing a whole bag that
  // holds just that section.
  EXPECT_EQ(contents(fresh), host::serialiseBags({BagSection{"", {}}}, codec));

  // A file that is not a bag file is not overwritten: what it holds may matter to someone.
  const fs::path broken = dir / "broken.bag";
  { std::ofstream(broken) << "[Visu1]\nnot a pair\n"; }
  BagSection section{"Visu1", {}};
  section.bag.set("Style", Variant(std::int32_t{1}));
  try {
    host::writeBagSection(broken, section, codec);
    FAIL() << "no error";
  } catch (const BagFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(broken.string() + ":2: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(contents(broken), "[Visu1]\nnot a pair\n");
}

// ---- With the control ------------------------------------------------------------------------

using Values = std::vector<std::pair<std::string, long long>>;

// The 18 properties that are numbers; the picture is compared on its own.
Values scalarProperties(const Visu& v) {
  // The values are held as long long so that signed numbers and unsigned 32-bit colours such as
  // 0x80000005 both fit unchanged. Each carries its name, so a failed comparison prints which
  // property differs.
  return {
      {"PeaksFallOf", v.get_PeaksFallOf()},
      {"PeaksON", v.get_PeaksON()},
      {"Enabled", v.get_Enabled()},
      {"BackgroundGradientType", static_cast<long long>(v.get_BackgroundGradientType())},
      {"BackgroundType", static_cast<long long>(v.get_BackgroundType())},
      {"ColorDrawType", static_cast<long long>(v.get_ColorDrawType())},
      {"GraficStyle", static_cast<long long>(v.get_GraficStyle())},
      {"VisualizationType", static_cast<long long>(v.get_VisualizationType())},
      {"RefreshSpeed", v.get_RefreshSpeed()},
      {"RefreshType", static_cast<long long>(v.get_RefreshType())},
      {"CustomColor4", v.get_CustomColor4()},
      {"CustomColor3", v.get_CustomColor3()},
      {"CustomColor2", v.get_CustomColor2()},
      {"CustomColor1", v.get_CustomColor1()},
      {"LineColor", v.get_LineColor()},
      {"GradientColor", v.get_GradientColor()},
      {"PeakColor", v.get_PeakColor()},
      {"BackColor", v.get_BackColor()},
  };
}

using BagFileWithControl = TempFolder;

TEST_F(BagFileWithControl, PropertiesWrittenByOneControlReadBackIntoAnother) {
  struct Setup {
    std::string name;
    std::function<void(Visu&)> apply;
  };
  // The first setup shows that an untouched control survives the trip; the second moves the
  // properties to other values, so that one which is not stored or not read shows up as a
  // difference.
  const Setup setups[] = {
      {"defaults", [](Visu&) {}},
      {"changed",
       [](Visu& v) {
         v.put_GraficStyle(d_Style::XrayStyle);  // first: the preset overwrites eight others
         v.put_Enabled(host::False);
         v.put_RefreshSpeed(40);
         v.put_VisualizationType(d_visu_type::BarFilled);
         v.put_ColorDrawType(d_type_drawcolor::RealFire);
         v.put_PeaksFallOf(9);
         v.put_PeaksON(host::False);
         v.put_RefreshType(d_type_refresh::WaveVolumeRefresh);
         v.put_BackgroundGradientType(d_gra_type::HorizonatalGradient);
         v.put_PeakColor(0x010203);
         v.put_LineColor(0x123456);
         v.put_BackColor(0x80000005);  // a system colour: a negative 32-bit integer in the bag
         v.put_CustomColor1(0x111111);
         v.put_CustomColor2(0x222222);
         v.put_CustomColor3(0x333333);
         v.put_CustomColor4(0x444444);
         v.put_GradientColor(0x00AB00);
         v.putref_BackgroundPicture(testPicture());
         v.put_BackgroundType(d_back_type::Picture);
       }},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const fs::path path = dir / (setup.name + ".bag");
    Values written;
    host::PictureRef writtenPicture;
    {
      HeadlessControl a;
      a.start();
      setup.apply(*a.visu);
      std::vector<BagSection> sections{BagSection{"Visu1", {}}};
      a.visu->WriteProperties(sections[0].bag);
      host::writeBagFile(path, sections, codec);
      // The expected values are read from the control and not copied from the setup, so they are
      // what it really holds after its setters have run. They are kept outside the block because
      // the first control is gone before the second one reads the file.
      written = scalarProperties(*a.visu);
      writtenPicture = a.visu->get_BackgroundPicture();
    }
    auto sections = host::readBagFile(path, codec);
    ASSERT_EQ(sections.size(), 1u);
    HeadlessControl b;
    b.start();
    b.visu->put_LineColor(0x999999);  // so a key left unread would show
    b.visu->ReadProperties(sections[0].bag);
    EXPECT_EQ(scalarProperties(*b.visu), written);
    EXPECT_TRUE(samePicture(b.visu->get_BackgroundPicture(), writtenPicture));
    ASSERT_TRUE(b.visu->get_BackgroundPicture());  // an empty picture is not "no picture"
  }
}

TEST(BagFileControl, DefaultControlStoresEnabledAndTheEmptyPicture) {
  HeadlessControl c;
  c.start();
  std::vector<BagSection> sections(1);
  c.visu->WriteProperties(sections[0].bag);
  const std::string text = host::serialiseBags(sections, codec);
  // The line feeds around the pair make sure that a whole line is matched and not part of a longer
  // key or value.
  EXPECT_NE(text.find("\nEnabled = True\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPicture = picture:empty\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PeaksON"), std::string::npos) << text;
}

TEST(BagFileControl, DemoStoredSettingsWithLowerCaseKeysReadIntoAControl) {
  // Some stored keys differ from the property names: style sets GraficStyle, draw_typ sets
  // ColorDrawType and thick_fall sets PeaksFallOf. Setting a style also overwrites other
  // properties, so the checks below include the colours, which must end up as stored.
  auto sections = parse(
      "[Visu1]\n"
      "enabled = False\n"
      "style = 2\n"
      "draw_typ = 4\n"
      "thick_fall = 4\n"
      "peakcolor = 49344\n"
      "linecolor = 65535\n"
      "backcolor = 0\n"
      "gradientcolor = 65535\n");
  HeadlessControl c;
  c.start();
  c.visu->ReadProperties(sections[0].bag);
  const Visu& v = *c.visu;
  EXPECT_EQ(v.get_Enabled(), host::False);
  EXPECT_EQ(v.get_GraficStyle(), d_Style::YellowStyle);
  EXPECT_EQ(v.get_ColorDrawType(), d_type_drawcolor::Gradient);
  EXPECT_EQ(v.get_PeaksFallOf(), 4);
  EXPECT_EQ(v.get_PeakColor(), 49344u);
  EXPECT_EQ(v.get_LineColor(), 65535u);
  EXPECT_EQ(v.get_BackColor(), 0u);
  EXPECT_EQ(v.get_GradientColor(), 65535u);
  // Keys the demo did not store read as their defaults.
  EXPECT_EQ(v.get_RefreshSpeed(), 25);
  EXPECT_EQ(v.get_VisualizationType(), d_visu_type::Spectrum);
  EXPECT_EQ(v.get_PeaksON(), host::True);
  EXPECT_EQ(v.get_CustomColor1(), 0x00FF00u);
  // Without a Picture key there is no picture at all, unlike the "picture:empty" that a default
  // control writes, which reads back as an empty but present picture.
  EXPECT_EQ(v.get_BackgroundPicture(), nullptr);
}

TEST(BagFileControl, AValueOfTheWrongKindFailsInReadPropertiesNamingTheKey) {
  // The reader takes any well-formed value; the control's conversion decides.
  auto sections = parse("Enabled = True\nRefreshSpeed = \"fast\"\n");
  HeadlessControl c;
  c.start();
  try {
    // Quotes make "fast" a valid text value, so parsing succeeds and the error comes only here,
    // where a number is needed. It is a ConversionError and not a BagFileError, so callers that
    // load settings must expect both.
    c.visu->ReadProperties(sections[0].bag);
    FAIL() << "no error";
  } catch (const host::ConversionError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("RefreshSpeed"), std::string::npos) << message;
    EXPECT_NE(message.find("fast"), std::string::npos) << message;
  }
}

// ---- The PNG codec ---------------------------------------------------------------------------

std::string pngOf(const QImage& image) {
  // Qt writes this PNG directly, without the codec, so the tests can feed the codec forms that it
  // might not produce itself. The size is passed on explicitly because PNG data contains zero
  // bytes.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

TEST(PngPictureCodec, DecodesOtherPngFormsAsArgb) {
  QImage grey(2, 1, QImage::Format_Grayscale8);
  grey.setPixel(0, 0, qRgb(0x40, 0x40, 0x40));
  grey.setPixel(1, 0, qRgb(0xC0, 0xC0, 0xC0));
  const host::PictureRef p = codec.decodePng(pngOf(grey));
  ASSERT_TRUE(p);
  // The grey format has no alpha, so each pixel must become fully opaque with the grey level in
  // all three colours: 0x40 gives 0xFF404040.
  EXPECT_EQ(p->pixels(), (std::vector<std::uint32_t>{0xFF404040, 0xFFC0C0C0}));
}

// The PNG with the data of its first chunk of that type replaced, its checksum made to match
// unless told otherwise.
std::string withChunk(std::string png, std::string_view type, std::string_view data,
                      bool fixChecksum = true) {
  // A PNG chunk is a length of four bytes, a type of four, the data and a checksum of four. The
  // type is what can be searched for, and the chunk begins four bytes before it. The type must
  // occur in the PNG, or the position is meaningless.
  const std::size_t at = png.find(type) - 4;
  // The length is stored with its highest byte first. Each char is made unsigned before it is
  // widened, because a negative char would fill the upper bits with ones.
  const auto length = std::uint32_t(static_cast<unsigned char>(png[at])) << 24 |
                      std::uint32_t(static_cast<unsigned char>(png[at + 1])) << 16 |
                      std::uint32_t(static_cast<unsigned char>(png[at + 2])) << 8 |
                      std::uint32_t(static_cast<unsigned char>(png[at + 3]));
  const std::string oldCrc = png.substr(at + 8 + length, 4);
  std::string chunk;
  // The new length is written highest byte first, so the chunk stays well formed even when the new
  // data is shorter or longer than the old.
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(data.size() >> shift);
  chunk += type;
  chunk += data;
  // The checksum covers the type and the data but not the length, so the first four bytes are
  // skipped.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4));
  if (fixChecksum)
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift);
  else
    chunk += oldCrc;
  // The old chunk takes up its data plus 12 bytes for length, type and checksum; an IHDR with 13
  // bytes of data therefore gives way as 25 bytes.
  return png.replace(at, 12 + length, chunk);
}

TEST(PngPictureCodec, RefusesWhatIsNoReadablePngOrTooLarge) {
  const std::string good = codec.encodePng(*testPicture());
  // One column more than the limit of 4096 by 4096 is enough. One bit per pixel keeps the image
  // near 2 MiB, and it is filled because a new QImage holds undefined pixels.
  QImage huge(4097, 4096, QImage::Format_Mono);
  huge.fill(0);
  // The cuts follow the PNG layout: the signature takes 8 bytes and the header chunk 25, so byte
  // 33 is the end of the header, and the closing chunk is the last 12 bytes. Ten bytes from this
  // position cover the type and only six bytes of image data.
  const std::size_t idat = good.find("IDAT");
  struct Case {
    std::string name;
    std::string bytes;
  };
  // qCompress puts four bytes of length before its zlib stream, and mid(4) removes them, so these
  // cases fail on the pixel data and not on the compression. With four 8-bit channels the picture
  // needs two rows of 1 + 12 bytes, 26 in all, so 5 are too few. A filter byte of 7 lies outside
  // PNG's range of 0 to 4. The wrong checksum comes from keeping the old one over new data.
  const Case cases[] = {
      {"nothing", ""},
      {"text", "hello"},
      {"signature alone", good.substr(0, 8)},
      {"signature and junk", good.substr(0, 8) + std::string(100, 'x')},
      {"cut after the header", good.substr(0, 33)},
      {"cut inside the image data", good.substr(0, idat + 10)},
      {"no end", good.substr(0, good.size() - 12)},
      {"image data that is no zlib stream", withChunk(good, "IDAT", "garbage!")},
      {"image data of too few rows",
       withChunk(good, "IDAT", qCompress(QByteArray(5, '\0')).mid(4).toStdString())},
      {"an unknown filter type",
       withChunk(good, "IDAT", qCompress(QByteArray(64, '\x07')).mid(4).toStdString())},
      {"image data whose checksum is wrong",
       withChunk(good, "IDAT", good.substr(idat + 4, 5) + "x", false)},
      {"a header of impossible values",
       withChunk(good, "IHDR", std::string("\0\0\0\3\0\0\0\2\x07\x06\0\0\0", 13))},
      {"over the pixel limit", pngOf(huge)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller says what is wrong; the codec itself prints nothing.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(codec.decodePng(c.bytes), nullptr);
    // Googletest allows one capture of stderr at a time, so each case must fetch its own before
    // the next one starts.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  // An empty picture has no PNG form, which is why the bag format has its own word for it,
  // "picture:empty".
  EXPECT_THROW(codec.encodePng(host::Picture()), std::runtime_error);

  // A damaged ancillary chunk is only a warning: the picture reads, and nothing is printed.
  const std::string text = std::string("\0\0\0\x05tEXtnote!", 13) + "\xDE\xAD\xBE\xEF";
  ::testing::internal::CaptureStderr();
  // The extra chunk goes in at byte 33, directly after the header. It has a length of 5, the type
  // tEXt, the text "note!" and a checksum that does not fit.
  EXPECT_TRUE(
      samePicture(codec.decodePng(good.substr(0, 33) + text + good.substr(33)), testPicture()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Other messages still pass while the codec silences libpng's.
  ::testing::internal::CaptureStderr();
  {
    // The object silences messages for as long as it lives, so it must still exist when qWarning
    // runs. That shows it filters by message and does not simply shut off all output.
    const qthost::QuietPngMessages quiet;
    qWarning("a message of someone else");
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("a message of someone else"),
            std::string::npos);
}

}  // namespace
