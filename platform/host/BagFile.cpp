// SPDX-License-Identifier: MIT
#include "platform/host/BagFile.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/host/Base64.h"
#include "platform/host/IntegerText.h"
#include "platform/host/SafeFile.h"
#include "platform/host/Text.h"
#include "platform/host/TextTrim.h"
#include "platform/host/Utf8.h"

namespace host {

namespace {

using Limits = BagFileLimits;

// Reads and writes property bags as text: sections of typed "Key = Value" lines, held to the
// limits in BagFileLimits. Parser turns text into sections line by line, and Writer turns sections
// into text. To change one section of an existing file, the parser also records byte offsets,
// entryLines takes the new lines from Writer, and spliceSection sets them among the old bytes. The
// functions outside the unnamed namespaces join these steps to file access, with refusals and
// system errors reported as BagFileError; a file is replaced only once its whole new text exists.
constexpr std::string_view kHeaderComment =
    "# Property bags of Visu controls, one [section] per control: UTF-8 text, Key = Value.";

// Compares ASCII ranges directly, so the names a file may use do not depend on the locale.
bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isKeyChar(char c) {
  return isAsciiLetterOrDigit(c) || c == '_';
}
bool isSectionChar(char c) {
  return isKeyChar(c) || c == '-' || c == '.';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Empty text passes, so callers check for an empty name or key themselves.
template <typename Pred>
bool allOf(std::string_view s, Pred pred) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Changes ASCII letters only. The result is the form in which section names and keys are compared
// for duplicates.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

bool hasControlCharacter(std::string_view s, bool allowLineFeed) {
  for (char c : s) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would count
    // as below 0x20 without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (isControl(u) && c != '\t' && !(allowLineFeed && c == '\n')) return true;
  }
  return false;
}

// A piece of the file as a message shows it: quoted, cut short, with nothing unprintable.
std::string shown(std::string_view s) {
  return "'" + abbreviated(s, 40) + "'";
}

// Drops any part of a MiB, so the text is exact only for limits that are whole MiB.
std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// This wording is fixed text, not derived from kMaxPicturePixels; change the two together.
std::string_view pixelLimitText() {
  return "4096 by 4096";
}

// The limit is on the product of the sides, widened first so that it cannot overflow an int; a
// long, narrow picture may pass. The second test refuses a picture whose pixel count disagrees
// with its size.
bool pictureFitsLimits(const Picture& p) {
  return static_cast<long long>(p.width()) * p.height() <= Limits::kMaxPicturePixels &&
         p.pixels().size() == static_cast<std::size_t>(p.width()) * std::size_t(p.height());
}

// An optional sign, then digits with a '.' or an exponent, or both.
bool looksReal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  bool point = false;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" go on, while "." and "+e5" stop
  // here.
  if (digits == 0) return false;
  bool exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
    exponent = true;
  }
  // "12" has neither point nor exponent and is left to the integer rule; "1e5" and "1.0" are
  // reals. Anything left over, as in "1.5x", makes it no number.
  return i == s.size() && (point || exponent);
}

// from_chars takes no leading '+', so it is split off first.
std::string_view withoutPlus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

// Where a section's lines lie in the file's text, as byte offsets, so one section can be
// rewritten while every other byte stays.
struct SectionLines {
  // For "A = 1" with a CR LF ending at offset 10, begin is 10, contentEnd 15 and end 17. Replacing
  // up to contentEnd keeps the line's own ending; removing up to end takes the whole line.
  struct KeyLine {
    std::string key;                     // lowered
    std::size_t begin, contentEnd, end;  // end is past the line feed, when there is one
  };
  std::size_t headerBegin = 0, headerEnd = 0;  // the header line; none for the unnamed section
  std::vector<KeyLine> keys;
};

// sections_, keyLines_ and, when given, *layout_ grow and are cleared together, so the last
// element of each belongs to the section being read and an index into one fits the others. This
// state is not reset, so an object serves for one run.
class Parser {
 public:
  Parser(std::string_view sourceName, PictureCodec& codec,
         std::vector<SectionLines>* layout = nullptr)
      : source_(sourceName), codec_(codec), layout_(layout) {}

  std::vector<BagSection> run(std::string_view text) {
    // Taken before a byte order mark is skipped, so the recorded offsets count from the start of
    // the caller's text, mark included.
    const char* const start = text.data();
    if (text.size() > Limits::kMaxFileBytes)
      throw BagFileError(std::string(source_) + ": the file is larger than " +
                         mebibytes(Limits::kMaxFileBytes) + ", the most a bag file may hold.");
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // Keys before any header need a section to go into, so reading starts in an unnamed one;
    // parseHeader drops it at the first header if it is still without keys.
    sections_.push_back(BagSection{});
    keyLines_.emplace_back();
    if (layout_) layout_->push_back({0, 0, {}});
    while (!text.empty()) {
      ++line_;
      const std::size_t end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      // The last line may lack a line feed; then the rest of the text is taken, and lineEnd_
      // equals the end of the text.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      lineBegin_ = std::size_t(raw.data() - start);
      lineEnd_ = std::size_t(text.data() - start);
      // Only a CR right before the line feed or the end of the text is part of the line ending;
      // one elsewhere in the line is refused as a control character.
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      contentEnd_ = lineBegin_ + raw.size();
      parseLine(raw);
    }
    return std::move(sections_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw BagFileError(std::string(source_) + ":" + std::to_string(line_) + ": " + what);
  }

  void parseLine(std::string_view raw) {
    if (!isValidUtf8(raw)) fail("the line is not valid UTF-8 text; save the file as UTF-8.");
    if (hasControlCharacter(raw, false))
      fail("the line holds a control character such as a NUL byte; remove it.");
    const std::string_view s = trimmed(raw);
    // A '#' starts a comment only as the first character of a line; after a value it counts as
    // part of that value.
    if (s.empty() || s.front() == '#') return;
    if (s.front() == '[') return parseHeader(s);
    // Splits at the first '=', so later ones, such as those in quoted text or base64 padding, stay
    // in the value.
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos)
      fail("the line " + shown(s) +
           " is not a 'Key = Value' pair, a [Section] header or a # comment.");
    parseEntry(trimmed(s.substr(0, eq)), trimmed(s.substr(eq + 1)));
  }

  void parseHeader(std::string_view s) {
    if (s.back() != ']' || s.size() < 2)
      fail("the section header " + shown(s) + " does not end with ']'.");
    const std::string_view name = trimmed(s.substr(1, s.size() - 2));
    if (name.empty()) fail("the section header " + shown(s) + " has no name.");
    if (name.size() > Limits::kMaxNameLength)
      fail("the section name " + shown(name) + " is longer than " +
           std::to_string(Limits::kMaxNameLength) + " characters.");
    if (!allOf(name, isSectionChar))
      fail("the section name " + shown(name) + " may hold only letters, digits, '_', '-' and '.'.");
    // Done at the first header only: any later section stays, even without keys.
    if (!sawHeader_) {
      sawHeader_ = true;
      // Lines before the first header that hold no keys make no section.
      if (sections_.front().bag.entries().empty()) {
        sections_.clear();
        keyLines_.clear();
        if (layout_) layout_->clear();
      }
    }
    // try_emplace leaves an existing entry alone, so on a duplicate it->second is still the line
    // of the first header. The unnamed section is not in this map.
    const auto [it, added] = sectionLines_.try_emplace(lowered(name), line_);
    if (!added)
      fail("the section [" + std::string(name) + "] appears a second time (first on line " +
           std::to_string(it->second) + "); rename or remove one of them.");
    // Tested before the new section is added, so exactly kMaxSections may exist. An unnamed
    // section that was kept counts as one of them.
    if (sections_.size() >= Limits::kMaxSections)
      fail("the file holds more than " + std::to_string(Limits::kMaxSections) +
           " sections, the most a bag file may hold.");
    sections_.push_back(BagSection{std::string(name), {}});
    keyLines_.emplace_back();
    if (layout_) layout_->push_back({lineBegin_, lineEnd_, {}});
  }

  void parseEntry(std::string_view key, std::string_view value) {
    if (key.empty()) fail("the line has no key before '='.");
    if (key.size() > Limits::kMaxNameLength)
      fail("the key " + shown(key) + " is longer than " + std::to_string(Limits::kMaxNameLength) +
           " characters.");
    if (!allOf(key, isKeyChar))
      fail("the key " + shown(key) + " may hold only letters, digits and '_'.");
    auto& lines = keyLines_.back();
    const auto [it, added] = lines.try_emplace(lowered(key), line_);
    if (!added)
      fail("the key " + std::string(key) +
           " appears a second time in this section (first on line " + std::to_string(it->second) +
           "); remove one of them.");
    // The key has already been added to the map here, hence '>' where the section check has '>='.
    if (lines.size() > Limits::kMaxKeysPerSection)
      fail("the section holds more than " + std::to_string(Limits::kMaxKeysPerSection) +
           " keys, the most one bag may hold.");
    sections_.back().bag.set(key, parseValue(key, value));
    // Recorded under the lowered key, the form entryLines also gives, so spliceSection can match
    // the two by plain comparison.
    if (layout_) layout_->back().keys.push_back({it->first, lineBegin_, contentEnd_, lineEnd_});
  }

  // The order of the tests decides the type. Quoted text comes first, so "True" in quotes stays
  // text, and integers come before reals. A whole number beyond 32 bits is refused rather than
  // turned into a double: 2147483648 fails, 2147483648.0 is read as a double.
  Variant parseValue(std::string_view key, std::string_view v) {
    if (v.empty()) fail("the key " + std::string(key) + " has no value after '='.");
    if (v.front() == '"') return parseText(key, v);
    if (equalsIgnoringCase(v, "True")) return Variant::boolean(True);
    if (equalsIgnoringCase(v, "False")) return Variant::boolean(False);
    if (equalsIgnoringCase(v, "Empty")) return Variant();
    if (equalsIgnoringCase(v, "picture:empty")) return Variant(makeEmptyPicture());
    if (startsWithIgnoringCase(v, "png:")) return parsePicture(key, v.substr(4));
    if (isDecimalInteger(v)) {
      if (const std::optional<std::int32_t> n = parseDecimal<std::int32_t>(v)) return Variant(*n);
      fail("the integer " + shown(v) + " for " + std::string(key) +
           " is outside the 32-bit range from -2147483648 to 2147483647.");
    }
    if (looksReal(v)) {
      const std::string_view digits = withoutPlus(v);
      double d = 0;
      // from_chars would also take words such as "inf" and "nan"; looksReal has kept them out. A
      // value such as 1e999 has the right form but fails here as out of range.
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
      if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(d))
        fail("the number " + shown(v) + " for " + std::string(key) +
             " is outside the range of a double.");
      return Variant(d);
    }
    fail("the value " + shown(v) + " for " + std::string(key) +
         " is not a number, text, picture, True/False or Empty.");
  }

  // Undoes the escapes of writeText. i is the next byte to read and starts behind the opening
  // quote that parseValue saw. Other bytes are copied as they are, so multi-byte characters pass
  // through whole.
  Variant parseText(std::string_view key, std::string_view v) {
    std::string out;
    std::size_t i = 1;
    for (;;) {
      if (i >= v.size()) fail("the text for " + std::string(key) + " has no closing double quote.");
      const char c = v[i++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte has nothing to escape, and the text is then unclosed as well.
      if (i >= v.size()) fail("the text for " + std::string(key) + " has no closing double quote.");
      const char e = v[i++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        default: {
          // Show the whole character after the backslash, however many bytes it takes.
          std::size_t n = 1;
          // i - 1 is the byte after the backslash; bytes of the form 10xxxxxx continue its
          // character. For a two-byte character n ends at 2, so the message does not cut it in
          // half.
          while (i - 1 + n < v.size() && (static_cast<unsigned char>(v[i - 1 + n]) & 0xC0) == 0x80)
            ++n;
          fail("the text for " + std::string(key) + " holds the unknown escape '\\" +
               std::string(v.substr(i - 1, n)) + "'; use \\\", \\\\, \\n or \\t.");
        }
      }
    }
    // The value was trimmed before, so whatever is left here is more than blanks.
    if (i != v.size())
      fail("the text for " + std::string(key) + " is followed by " + shown(v.substr(i)) +
           "; nothing may follow its closing quote.");
    return Variant(std::move(out));
  }

  Variant parsePicture(std::string_view key, std::string_view data) {
    const std::string what = "the picture for " + std::string(key);
    if (data.empty()) fail(what + " has no data after 'png:'.");
    // Checked before decoding, so an oversized picture costs no memory.
    if (data.size() / 4 * 3 > Limits::kMaxPngBytes + 2)
      fail(what + " is larger than " + mebibytes(Limits::kMaxPngBytes) +
           " of PNG data, the most a bag file may hold.");
    std::string png;
    if (!decodeBase64(data, png))
      fail(what + " is not valid base64: use A-Z, a-z, 0-9, '+' and '/', padded with '='.");
    // The check before decoding ignores padding and so leaves two bytes of slack: eight characters
    // ending in "==" count as 6 bytes but decode to 4. The exact size is known only now.
    if (png.size() > Limits::kMaxPngBytes)
      fail(what + " is larger than " + mebibytes(Limits::kMaxPngBytes) +
           " of PNG data, the most a bag file may hold.");
    PictureRef picture;
    // A codec may throw or return null for a bad image; both end in the message below, which names
    // the line and the key.
    try {
      picture = codec_.decodePng(png);
    } catch (const std::exception&) {
      picture = nullptr;
    }
    if (!picture || !pictureFitsLimits(*picture))
      fail(what + " is not a PNG image that can be read, or it has more than " +
           std::string(pixelLimitText()) + " pixels.");
    return Variant(std::move(picture));
  }

  // A view, not a copy: the name passed to the constructor must outlive the parser, as must the
  // codec and the layout.
  std::string_view source_;
  PictureCodec& codec_;
  // Raised before a line is parsed, so messages count lines from 1, comments and blank lines
  // included.
  std::size_t line_ = 0;
  bool sawHeader_ = false;
  std::vector<SectionLines>* layout_;
  std::size_t lineBegin_ = 0, contentEnd_ = 0, lineEnd_ = 0;
  std::vector<BagSection> sections_;
  // Per section, the line of each key (lowered), for duplicates and the key limit.
  std::vector<std::unordered_map<std::string, std::size_t>> keyLines_;
  std::unordered_map<std::string, std::size_t> sectionLines_;
};

// Applies the parser's rules for names, keys and sizes while writing, so a bag that could not be
// read back is refused here. run() moves the text out, so an object serves for one run.
class Writer {
 public:
  explicit Writer(PictureCodec& codec) : codec_(codec) {}

  std::string run(const std::vector<BagSection>& sections) {
    if (sections.size() > Limits::kMaxSections)
      fail("it has more than " + std::to_string(Limits::kMaxSections) + " sections");
    out_ += kHeaderComment;
    out_ += '\n';
    std::unordered_set<std::string> names;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const BagSection& section = sections[i];
      section_ = &section;
      if (section.name.empty()) {
        // The unnamed section has no header line, so in any other place its keys would be read as
        // part of the section before it.
        if (i != 0) fail("its unnamed section is not the first");
      } else {
        if (section.name.size() > Limits::kMaxNameLength || !allOf(section.name, isSectionChar))
          fail("the section name " + shown(section.name) +
               " is not letters, digits, '_', '-' and '.', at most " +
               std::to_string(Limits::kMaxNameLength) + " of them");
        // Compared in lowered form as the parser does, so [Visu1] and [VISU1] in one file are
        // refused.
        if (!names.insert(lowered(section.name)).second)
          fail("the section name " + shown(section.name) + " appears twice");
        out_ += '\n';
        out_ += '[';
        out_ += section.name;
        out_ += "]\n";
      }
      writeSection(section.bag);
    }
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw BagFileError("The bag cannot be written to a file: " + why + ".");
  }
  // section_ is set by run() before each section is written, which lets messages name the section
  // without passing it through every call.
  std::string where(std::string_view key) const {
    std::string w = "the value of " + std::string(key);
    if (section_ && !section_->name.empty()) w += " in [" + section_->name + "]";
    return w;
  }

  void writeSection(const MemoryPropertyBag& bag) {
    if (bag.entries().size() > Limits::kMaxKeysPerSection)
      fail("a section holds more than " + std::to_string(Limits::kMaxKeysPerSection) +
           " keys, the most one bag may hold");
    for (const auto& [key, value] : bag.entries()) {
      if (key.empty() || key.size() > Limits::kMaxNameLength || !allOf(key, isKeyChar))
        fail("the key " + shown(key) + " is not letters, digits and '_', at most " +
             std::to_string(Limits::kMaxNameLength) + " of them");
      out_ += key;
      out_ += " = ";
      writeValue(key, value);
      out_ += '\n';
      // Checked as the text grows, so a bag of many large pictures stops early.
      if (out_.size() > Limits::kMaxFileBytes)
        fail("its text is larger than " + mebibytes(Limits::kMaxFileBytes) +
             ", the most a bag file may hold");
    }
  }

  // Picks the written form from the type held, and the last branch takes pictures. A type added to
  // Variant would land there too and needs a branch of its own.
  void writeValue(std::string_view key, const Variant& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            out_ += "Empty";
          } else if constexpr (std::is_same_v<T, Variant::BooleanValue>) {
            out_ += v.value != 0 ? "True" : "False";
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            out_ += std::to_string(v);
          } else if constexpr (std::is_same_v<T, double>) {
            writeDouble(key, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            writeText(key, v);
          } else {
            writePicture(key, v);
          }
        },
        value.storage());
  }

  void writeDouble(std::string_view key, double d) {
    if (!std::isfinite(d)) fail(where(key) + " is not a finite number");
    char buffer[64];  // the longest shortest form of a double has 24 characters
    // Without a format or precision, to_chars gives the shortest digits that read back as the same
    // double, whatever the locale. 0.1 gives "0.1", and 3.0 gives "3", which the step below makes
    // "3.0".
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    const std::string_view text(buffer, std::size_t(end - buffer));
    out_ += text;
    // The shortest form of a whole number has neither, and would read back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }

  // Line feeds must be escaped, because the parser ends an entry at the end of its line. Quotes
  // and backslashes are escaped so that the closing quote stays unambiguous.
  void writeText(std::string_view key, const std::string& text) {
    if (!isValidUtf8(text)) fail(where(key) + " is not UTF-8 text");
    if (hasControlCharacter(text, true))
      fail(where(key) + " holds a control character other than line feed and tab");
    out_ += '"';
    for (char c : text) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += c;
      }
    }
    out_ += '"';
  }

  void writePicture(std::string_view key, const PictureRef& picture) {
    // A null reference and an empty picture are kept apart: the first is written as Empty and
    // reads back as an empty Variant, the second reads back as an empty picture.
    if (!picture) {
      out_ += "Empty";
      return;
    }
    if (picture->isEmpty()) {
      out_ += "picture:empty";
      return;
    }
    if (!pictureFitsLimits(*picture))
      fail(where(key) + " is a picture of more than " + std::string(pixelLimitText()) +
           " pixels, or its pixels do not match its size");
    std::string png;
    // Encoding errors are turned into BagFileError, so callers of the writer see the key and
    // section concerned.
    try {
      png = codec_.encodePng(*picture);
    } catch (const std::exception& e) {
      fail(where(key) + " is a picture that cannot be encoded as PNG (" + e.what() + ")");
    }
    if (png.size() > Limits::kMaxPngBytes)
      fail(where(key) + " is a picture larger than " + mebibytes(Limits::kMaxPngBytes) + " as PNG");
    out_ += "png:";
    out_ += encodeBase64(png);
  }

  PictureCodec& codec_;
  const BagSection* section_ = nullptr;
  std::string out_;
};

// Gives the cause alone, since what() may add other wording to it.
std::string systemReason(const std::system_error& e) {
  return e.code().message();
}

// Fails in two ways: a system error gives its reason, and a result without a value means the file
// exceeds the limit. Both become BagFileError with the path in front.
std::string readWholeFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::optional<std::string> text;
  try {
    text = readFileAtMost(path, Limits::kMaxFileBytes);
  } catch (const std::system_error& e) {
    throw BagFileError(name + ": the file cannot be read (" + systemReason(e) +
                       "); check its name and permissions.");
  }
  if (!text)
    throw BagFileError(name + ": the file is larger than " + mebibytes(Limits::kMaxFileBytes) +
                       ", the most a bag file may hold.");
  return std::move(*text);
}

void replaceBagFile(const std::filesystem::path& path, std::string_view text) {
  try {
    replaceFile(path, text);
  } catch (const std::system_error& e) {
    throw BagFileError(path.string() + ": the file cannot be written (" + systemReason(e) +
                       "); check that its folder exists and may be written to.");
  }
}

}  // namespace

std::vector<BagSection> parseBagText(std::string_view text, std::string_view sourceName,
                                     PictureCodec& codec) {
  return Parser(sourceName, codec).run(text);
}

// The parser works on views into text, so the string is held here until parsing is done.
std::vector<BagSection> readBagFile(const std::filesystem::path& path, PictureCodec& codec) {
  const std::string text = readWholeFile(path);
  return parseBagText(text, path.string(), codec);
}

std::string serialiseBags(const std::vector<BagSection>& sections, PictureCodec& codec) {
  return Writer(codec).run(sections);
}

void writeBagFile(const std::filesystem::path& path, const std::vector<BagSection>& sections,
                  PictureCodec& codec) {
  std::string text;
  // The whole text is made before the file is touched, so a refused bag leaves an existing file as
  // it was.
  try {
    text = serialiseBags(sections, codec);
  } catch (const BagFileError& e) {
    std::string why = e.what();
    // The message follows the path and a colon, so "The bag cannot be written..." goes on as "the
    // bag cannot be written...".
    if (!why.empty()) why.front() = char(std::tolower(static_cast<unsigned char>(why.front())));
    throw BagFileError(path.string() + ": " + why);
  }
  replaceBagFile(path, text);
}

namespace {

// The "Key = Value" lines the writer makes for the section, each with its lowered key.
std::vector<std::pair<std::string, std::string>> entryLines(const BagSection& section,
                                                            PictureCodec& codec) {
  // Going through Writer gives the lines the same checks and escapes as a whole file, and it
  // throws for a bag it refuses.
  const std::string text = Writer(codec).run({section});
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t begin = 0;
  for (const auto& entry : section.bag.entries()) {
    // The writer puts the entries in order after its comment and header lines.
    std::size_t at = text.find("\n" + entry.first + " = ", begin);
    // Text values hold no bare line feed, since writeText escapes it, so the next one ends this
    // entry.
    const std::size_t end = text.find('\n', at + 1);
    lines.emplace_back(lowered(entry.first), text.substr(at + 1, end - at - 1));
    // Stays on the line feed instead of passing it, because the next search pattern begins with
    // one.
    begin = end;
  }
  return lines;
}

// Parses the whole old text first, so a file with a mistake in any section is refused rather than
// edited. A section not yet there is inserted as a block; one that is there is edited line by
// line, which keeps its comments, blank lines, order of keys and header spelling.
std::string spliceSection(std::string_view old, std::string_view sourceName,
                          const BagSection& section, PictureCodec& codec) {
  std::vector<SectionLines> layout;
  const std::vector<BagSection> sections = Parser(sourceName, codec, &layout).run(old);
  const auto lines = entryLines(section, codec);

  std::size_t index = 0;
  while (index < sections.size() && !equalsIgnoringCase(sections[index].name, section.name))
    ++index;
  std::string out;
  if (index == sections.size()) {
    std::string block;
    for (const auto& [key, line] : lines) block += line + '\n';
    if (section.name.empty()) {
      // Before the first header, where the reader looks for the unnamed section's keys.
      const std::size_t at = layout.front().headerBegin;
      // The unnamed section is absent only when the parser dropped it at a header, so
      // layout.front() exists and is the first named section. Anything before that header, such as
      // comments or a byte order mark, stays in front of the new keys.
      return std::string(old.substr(0, at)) + block + '\n' + std::string(old.substr(at));
    }
    out = old;
    // Without this, the new header would follow an unfinished last line too closely, with no blank
    // line between them.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + "\n[" + section.name + "]\n" + block;
  }

  const SectionLines& place = layout[index];
  std::vector<bool> written(lines.size());
  // The offset in old up to which bytes have been copied or deliberately dropped. With old lines X
  // = 1 and Y = 2 and a bag of X = 5 and Z = 3, the X line is replaced, the Y line is skipped, and
  // Z is added after the place where Y stood.
  std::size_t copied = 0;
  for (const SectionLines::KeyLine& key : place.keys) {
    out += old.substr(copied, key.begin - copied);
    std::size_t k = 0;
    while (k < lines.size() && lines[k].first != key.key) ++k;
    if (k == lines.size()) {
      copied = key.end;  // a key the bag no longer holds goes, line and all
      continue;
    }
    out += lines[k].second;
    written[k] = true;
    // Continues at the old line ending, so a CR LF stays and the next copy brings along any
    // comments between the keys.
    copied = key.contentEnd;
  }
  // New keys follow the section's last key line, or its header; an unnamed section without keys
  // is a file without headers, so they go at its end.
  std::size_t after = place.keys.empty() ? place.headerEnd : place.keys.back().end;
  if (place.keys.empty() && section.name.empty()) after = old.size();
  // Completes the copy up to the insertion point. When the last key was dropped, copied already
  // equals after and nothing is added.
  out += old.substr(copied, after - copied);
  std::string added;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!written[k]) added += lines[k].second + '\n';
  // The last key line or header may end the file without a line feed; the first new key would
  // otherwise be joined to it.
  if (!added.empty() && !out.empty() && out.back() != '\n') out += '\n';
  return out + added + std::string(old.substr(after));
}

}  // namespace

std::string bagTextWithSection(std::string_view text, std::string_view sourceName,
                               const BagSection& section, PictureCodec& codec) {
  // The splice does not test the limits of the whole file: one more section in a file that already
  // has kMaxSections shows up only in the parse that follows.
  std::string out = spliceSection(text, sourceName, section, codec);
  // What it made must read back, limits included.
  parseBagText(out, sourceName, codec);
  return out;
}

void writeBagSection(const std::filesystem::path& path, const BagSection& section,
                     PictureCodec& codec) {
  // A file that cannot even be looked at is left to the reading below, which says why.
  std::error_code ec;
  // Only a clear "not there" creates a new file. If the check itself failed, ec is set and the
  // file is not taken as absent.
  if (!std::filesystem::exists(path, ec) && !ec) return writeBagFile(path, {section}, codec);
  const std::string name = path.string();
  const std::string old = readWholeFile(path);
  std::string text;
  try {
    text = bagTextWithSection(old, name, section, codec);
  } catch (const BagFileError& e) {
    std::string why = e.what();
    // Parser messages already start with the source name, here the path, and pass unchanged.
    // Writer messages do not, so the path is put in front of them below.
    if (why.starts_with(name)) throw;
    if (!why.empty()) why.front() = char(std::tolower(static_cast<unsigned char>(why.front())));
    throw BagFileError(name + ": " + why);
  }
  replaceBagFile(path, text);
}

// An empty name finds the unnamed section. The pointer leads into the vector, so it is no longer
// valid once sections are added or removed in a way that moves them.
BagSection* findSection(std::vector<BagSection>& sections, std::string_view name) {
  for (auto& s : sections)
    if (equalsIgnoringCase(s.name, name)) return &s;
  return nullptr;
}

const BagSection* findSection(const std::vector<BagSection>& sections, std::string_view name) {
  for (const auto& s : sections)
    if (equalsIgnoringCase(s.name, name)) return &s;
  return nullptr;
}

}  // namespace host
