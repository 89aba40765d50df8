// SPDX-License-Identifier: MIT
#pragma once

// Property bags kept in a text file, one bag per control.
//
// The file is UTF-8 text made of lines ended by a line feed (a carriage return before the line
// feed is dropped; a byte order mark at the very start is skipped). Blanks are spaces and tabs.
// A blank line, or a line whose first non-blank character is `#`, is ignored; a `#` after a
// value is part of the value, not a comment. A line `[Name]` starts the section of the control
// called Name: letters, digits and `_`, `-`, `.`, with blanks inside the brackets ignored. The
// lines before the first header form one unnamed section, which exists when the file has no
// header at all or when those lines hold keys; so a file without headers, even an empty one, is
// one unnamed section. Every other line is `Key = Value`, with blanks around `=` ignored. A key
// is made of letters, digits and `_`, as the control names them. Keys are matched without
// regard to letter case, so `style` and `Style` are the same key; a key that appears twice in
// one section, or a section name that appears twice in the file, is an error, since it means
// the file was edited by hand and one of the two values would be lost without a word.
//
// A value carries its kind:
// - `True` or `False`: a Boolean (True is -1).
// - An optional sign and decimal digits: a 32-bit integer; one outside that range is an error.
// - A number with a `.` or an exponent (`0.5`, `-1e-3`, `2.`): a double. Written values are
//   the shortest text that reads back to the same double; infinities and NaN cannot be stored.
// - Text in double quotes, with the escapes `\"`, `\\`, `\n` (line feed) and `\t` (tab); no
//   other control character may appear in a text.
// - `png:` followed by a picture as a base64-encoded PNG image (standard alphabet, with `=`
//   padding), all on the line.
// - `picture:empty` for an empty picture, one that holds no image.
// - `Empty` for the empty value; no picture at all is also written this way.
// The words `True`, `False`, `Empty`, `png:` and `picture:empty` are read without regard to
// letter case. Anything else after `=` is an error.
//
// Writing puts a comment line first that says what the file is, then the unnamed section's
// keys, then each named section after a blank line, every section's keys in the order they
// were written into its bag.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Picture.h"
#include "platform/host/PropertyBag.h"

namespace host {

// Limits that keep a broken or hostile file from exhausting memory or time. The writer refuses
// what the reader would refuse, so every file it writes reads back.
struct BagFileLimits {
  static constexpr std::size_t kMaxFileBytes = 32u << 20;
  // The PNG data of one picture, before base64.
  static constexpr std::size_t kMaxPngBytes = 16u << 20;
  // Width times height of one picture (4096 by 4096).
  static constexpr long long kMaxPicturePixels = 4096LL * 4096LL;
  static constexpr std::size_t kMaxNameLength = 255;
  static constexpr std::size_t kMaxSections = 1024;
  static constexpr std::size_t kMaxKeysPerSection = 256;
};

// Turns pictures into PNG data and back; the host supplies it (the Qt host has one), so this
// layer needs no image library.
class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  // PNG data of a picture that holds an image, keeping every pixel's alpha and colour exactly.
  // Throws std::exception for a picture it cannot encode.
  virtual std::string encodePng(const Picture& picture) = 0;
  // The picture of a PNG image, or null (or a std::exception) when the bytes are not a PNG it
  // can read or the image has more than BagFileLimits::kMaxPicturePixels pixels; it must check
  // the size before it allocates the image.
  virtual PictureRef decodePng(std::string_view bytes) = 0;
};

// A malformed, unreadable or unwritable bag file, or a bag that cannot be written. The message
// is one sentence that names the file (and for a malformed line, "file:line: ") and what is
// wrong.
class BagFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~BagFileError() override;  // in Errors.cpp
};

// One control's bag. The unnamed section has the empty name.
struct BagSection {
  std::string name;
  MemoryPropertyBag bag;
};

// The sections of a file's text, in file order, the unnamed one first when it exists; never
// none. sourceName names the text in error messages. Values are taken as their kind says;
// whether a value suits the key that holds it is for the bag's reader to decide.
// Throws BagFileError at the first malformed line or limit exceeded.
std::vector<BagSection> parseBagText(std::string_view text, std::string_view sourceName,
                                     PictureCodec& codec);

// parseBagText over a file's contents, naming the file as given in messages. Throws
// BagFileError when the file cannot be read or is larger than kMaxFileBytes.
std::vector<BagSection> readBagFile(const std::filesystem::path& path, PictureCodec& codec);

// The text of a file holding the sections in the given order. An unnamed section may only come
// first. A Boolean is written as True when it is not 0. Throws BagFileError for what the reader
// could not read back: a bad or repeated section name, a bad key, a non-finite double, text
// that is not UTF-8 or holds a control character other than line feed and tab, a picture its
// codec cannot encode or one over the limits, or a text over kMaxFileBytes.
std::string serialiseBags(const std::vector<BagSection>& sections, PictureCodec& codec);

// Writes serialiseBags' text to the file: first to a new file in the same folder, which is then
// renamed over the old one, so a failed save leaves the old file as it was and no half-written
// bag. A file that existed keeps its permissions. Throws BagFileError naming the file.
void writeBagFile(const std::filesystem::path& path, const std::vector<BagSection>& sections,
                  PictureCodec& codec);

// Writes one control's section into a bag file and keeps every other byte of it: other sections,
// comments, blank lines and this section's header stay as they were. Each key line of the
// section is rewritten in its place, one whose key the bag no longer holds is removed, and keys
// new to it follow the section's last key line. A section the file lacks is added, a named one
// at the end and the unnamed one before the first header. A file that does not exist gets this
// section alone, as writeBagFile writes it. Throws BagFileError naming the file, also when the
// file there cannot be read as a bag file; it is then left as it was.
void writeBagSection(const std::filesystem::path& path, const BagSection& section,
                     PictureCodec& codec);
// The text writeBagSection gives a file that held the given text. Throws BagFileError when that
// text is no bag file, or when the result would not read back (a limit exceeded).
std::string bagTextWithSection(std::string_view text, std::string_view sourceName,
                               const BagSection& section, PictureCodec& codec);

// The section of that name, matched without regard to letter case, or null.
BagSection* findSection(std::vector<BagSection>& sections, std::string_view name);
const BagSection* findSection(const std::vector<BagSection>& sections, std::string_view name);

}  // namespace host
