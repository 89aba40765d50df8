// SPDX-License-Identifier: MIT
#include "platform/host/BagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/host/Text.h"

namespace host {

namespace {

using Limits = BagFileLimits;

constexpr std::string_view kHeaderComment =
    "# Property bags of Visu controls, one [section] per control: UTF-8 text, Key = Value.";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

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

template <typename Pred>
bool allOf(std::string_view s, Pred pred) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

bool hasControlCharacter(std::string_view s, bool allowLineFeed) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (isControl(u) && c != '\t' && !(allowLineFeed && c == '\n')) return true;
  }
  return false;
}

// A piece of the file as a message shows it: quoted, cut short, with nothing unprintable.
std::string shown(std::string_view s) {
  constexpr std::size_t kShown = 40;
  bool cut = false;
  if (s.size() > kShown) {
    std::size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s = s.substr(0, end);
    cut = true;
  }
  const bool utf8 = isValidUtf8(s);
  std::string out = "'";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    out += (isControl(u) || (!utf8 && u >= 0x80)) ? '?' : c;
  }
  if (cut) out += "...";
  out += "'";
  return out;
}

std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

std::string_view pixelLimitText() {
  return "4096 by 4096";
}

constexpr std::array<signed char, 256> makeBase64Table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kBase64Values = makeBase64Table();
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  return i == s.size() && (point || exponent);
}

bool looksInteger(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return !s.empty() && allOf(s, isDigit);
}

// from_chars takes no leading '+', so it is split off first.
std::string_view withoutPlus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

class Parser {
 public:
  Parser(std::string_view sourceName, PictureCodec& codec) : source_(sourceName), codec_(codec) {}

  std::vector<BagSection> run(std::string_view text) {
    if (text.size() > Limits::kMaxFileBytes)
      throw BagFileError(std::string(source_) + ": the file is larger than " +
                         mebibytes(Limits::kMaxFileBytes) + ", the most a bag file may hold.");
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    sections_.push_back(BagSection{});
    keyLines_.emplace_back();
    while (!text.empty()) {
      ++line_;
      const std::size_t end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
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
    const std::string_view s = trim(raw);
    if (s.empty() || s.front() == '#') return;
    if (s.front() == '[') return parseHeader(s);
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos)
      fail("the line " + shown(s) +
           " is not a 'Key = Value' pair, a [Section] header or a # comment.");
    parseEntry(trim(s.substr(0, eq)), trim(s.substr(eq + 1)));
  }

  void parseHeader(std::string_view s) {
    if (s.back() != ']' || s.size() < 2)
      fail("the section header " + shown(s) + " does not end with ']'.");
    const std::string_view name = trim(s.substr(1, s.size() - 2));
    if (name.empty()) fail("the section header " + shown(s) + " has no name.");
    if (name.size() > Limits::kMaxNameLength)
      fail("the section name " + shown(name) + " is longer than " +
           std::to_string(Limits::kMaxNameLength) + " characters.");
    if (!allOf(name, isSectionChar))
      fail("the section name " + shown(name) + " may hold only letters, digits, '_', '-' and '.'.");
    if (!sawHeader_) {
      sawHeader_ = true;
      // Lines before the first header that hold no keys make no section.
      if (sections_.front().bag.entries().empty()) {
        sections_.clear();
        keyLines_.clear();
      }
    }
    const auto [it, added] = sectionLines_.try_emplace(lowered(name), line_);
    if (!added)
      fail("the section [" + std::string(name) + "] appears a second time (first on line " +
           std::to_string(it->second) + "); rename or remove one of them.");
    if (sections_.size() >= Limits::kMaxSections)
      fail("the file holds more than " + std::to_string(Limits::kMaxSections) +
           " sections, the most a bag file may hold.");
    sections_.push_back(BagSection{std::string(name), {}});
    keyLines_.emplace_back();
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
    if (lines.size() > Limits::kMaxKeysPerSection)
      fail("the section holds more than " + std::to_string(Limits::kMaxKeysPerSection) +
           " keys, the most one bag may hold.");
    sections_.back().bag.set(key, parseValue(key, value));
  }

  Variant parseValue(std::string_view key, std::string_view v) {
    if (v.empty()) fail("the key " + std::string(key) + " has no value after '='.");
    if (v.front() == '"') return parseText(key, v);
    if (equalsIgnoringCase(v, "True")) return Variant::boolean(True);
    if (equalsIgnoringCase(v, "False")) return Variant::boolean(False);
    if (equalsIgnoringCase(v, "Empty")) return Variant();
    if (equalsIgnoringCase(v, "picture:empty")) return Variant(makeEmptyPicture());
    if (startsWithIgnoringCase(v, "png:")) return parsePicture(key, v.substr(4));
    if (looksInteger(v)) {
      const std::string_view digits = withoutPlus(v);
      std::int32_t n = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || ptr != digits.data() + digits.size())
        fail("the integer " + shown(v) + " for " + std::string(key) +
             " is outside the 32-bit range from -2147483648 to 2147483647.");
      return Variant(n);
    }
    if (looksReal(v)) {
      const std::string_view digits = withoutPlus(v);
      double d = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
      if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(d))
        fail("the number " + shown(v) + " for " + std::string(key) +
             " is outside the range of a double.");
      return Variant(d);
    }
    fail("the value " + shown(v) + " for " + std::string(key) +
         " is not a number, text, picture, True/False or Empty.");
  }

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
          while (i - 1 + n < v.size() && (static_cast<unsigned char>(v[i - 1 + n]) & 0xC0) == 0x80)
            ++n;
          fail("the text for " + std::string(key) + " holds the unknown escape '\\" +
               std::string(v.substr(i - 1, n)) + "'; use \\\", \\\\, \\n or \\t.");
        }
      }
    }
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
    if (png.size() > Limits::kMaxPngBytes)
      fail(what + " is larger than " + mebibytes(Limits::kMaxPngBytes) +
           " of PNG data, the most a bag file may hold.");
    PictureRef picture;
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

  std::string_view source_;
  PictureCodec& codec_;
  std::size_t line_ = 0;
  bool sawHeader_ = false;
  std::vector<BagSection> sections_;
  // Per section, the line of each key (lowered), for duplicates and the key limit.
  std::vector<std::unordered_map<std::string, std::size_t>> keyLines_;
  std::unordered_map<std::string, std::size_t> sectionLines_;
};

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
        if (i != 0) fail("its unnamed section is not the first");
      } else {
        if (section.name.size() > Limits::kMaxNameLength || !allOf(section.name, isSectionChar))
          fail("the section name " + shown(section.name) +
               " is not letters, digits, '_', '-' and '.', at most " +
               std::to_string(Limits::kMaxNameLength) + " of them");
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
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    const std::string_view text(buffer, std::size_t(end - buffer));
    out_ += text;
    // The shortest form of a whole number has neither, and would read back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }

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

std::string systemReason(int error) {
  return std::generic_category().message(error);
}

// Reads at most kMaxFileBytes + 1 bytes, so a huge or endless file is refused without being
// held; the size the system reports is not trusted, since some files report none.
std::string readWholeFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  auto failRead = [&](int error) -> void {
    throw BagFileError(name + ": the file cannot be read (" + systemReason(error) +
                       "); check its name and permissions.");
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failRead(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) failRead(EISDIR);
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > Limits::kMaxFileBytes)
      throw BagFileError(name + ": the file is larger than " + mebibytes(Limits::kMaxFileBytes) +
                         ", the most a bag file may hold.");
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failRead(errno);
    }
    if (n == 0) break;
    text.append(buffer, std::size_t(n));
    if (text.size() > Limits::kMaxFileBytes)
      throw BagFileError(name + ": the file is larger than " + mebibytes(Limits::kMaxFileBytes) +
                         ", the most a bag file may hold.");
  }
  return text;
}

std::string temporaryName(const std::filesystem::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string suffix;
  auto r = random();
  for (int i = 0; i < 12; ++i, r >>= 4) suffix += digits[r & 15];
  return "." + target.filename().string() + ".tmp-" + suffix;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = byte(i) << 16;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool decodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    if (last && text[i + 3] == '=') padding = (text[i + 2] == '=') ? 2 : 1;
    std::uint32_t v = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      const signed char d = kBase64Values[static_cast<unsigned char>(text[i + std::size_t(k)])];
      if (d < 0) return false;
      v = v << 6 | std::uint32_t(d);
    }
    if (padding == 2) {
      if (v & 0x0F) return false;
      bytes += char(v >> 4);
    } else if (padding == 1) {
      if (v & 0x03) return false;
      v >>= 2;
      bytes += char(v >> 8);
      bytes += char(v & 0xFF);
    } else {
      bytes += char(v >> 16);
      bytes += char((v >> 8) & 0xFF);
      bytes += char(v & 0xFF);
    }
  }
  return true;
}

std::vector<BagSection> parseBagText(std::string_view text, std::string_view sourceName,
                                     PictureCodec& codec) {
  return Parser(sourceName, codec).run(text);
}

std::vector<BagSection> readBagFile(const std::filesystem::path& path, PictureCodec& codec) {
  const std::string text = readWholeFile(path);
  return parseBagText(text, path.string(), codec);
}

std::string serialiseBags(const std::vector<BagSection>& sections, PictureCodec& codec) {
  return Writer(codec).run(sections);
}

void writeBagFile(const std::filesystem::path& path, const std::vector<BagSection>& sections,
                  PictureCodec& codec) {
  const std::string name = path.string();
  std::string text;
  try {
    text = serialiseBags(sections, codec);
  } catch (const BagFileError& e) {
    std::string why = e.what();
    if (!why.empty()) why.front() = char(std::tolower(static_cast<unsigned char>(why.front())));
    throw BagFileError(name + ": " + why);
  }

  // Writing through a link replaces the file it points to, not the link.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved;
  }
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  auto failWrite = [&](int error) -> void {
    throw BagFileError(name + ": the file cannot be written (" + systemReason(error) +
                       "); check that its folder exists and may be written to.");
  };

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder / temporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) failWrite(errno);
  }
  if (fd < 0) failWrite(EEXIST);

  int error = 0;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += std::size_t(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    failWrite(error);
  }
  // So the rename itself survives a power cut; a folder that cannot be synced changes nothing.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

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
