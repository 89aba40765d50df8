// SPDX-License-Identifier: MIT
// The bag-file reader on arbitrary bytes. Besides crashes and sanitizer reports it checks that
// the reader fails only with BagFileError naming the source, and that whatever it accepts is
// written without error and reads back to the same sections and the same text. An input that
// starts with the PNG signature is also read as the picture of a one-line bag, so mutations reach
// the image decoder without first having to keep a base64 text intact.
#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/host/BagFile.h"
#include "platform/host/Base64.h"
#include "platform/qt/PngPictureCodec.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "visu_fuzz_bagfile: %s\n", what);
  std::abort();
}

bool sameValue(const host::Variant& a, const host::Variant& b) {
  if (a.storage().index() != b.storage().index()) return false;
  // Bits, so that -0.0 and 0.0 differ.
  if (a.isDouble())
    return std::bit_cast<std::uint64_t>(a.asDouble()) == std::bit_cast<std::uint64_t>(b.asDouble());
  // Pictures by their pixels: each read makes a new picture object.
  if (a.isPicture()) {
    const auto& p = a.asPicture();
    const auto& q = b.asPicture();
    if (!p || !q) return !p && !q;
    return p->width() == q->width() && p->height() == q->height() && p->pixels() == q->pixels();
  }
  return a == b;
}

bool sameSections(const std::vector<host::BagSection>& a, const std::vector<host::BagSection>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i].bag.entries();
    const auto& y = b[i].bag.entries();
    if (a[i].name != b[i].name || x.size() != y.size()) return false;
    for (std::size_t k = 0; k < x.size(); ++k)
      if (x[k].first != y[k].first || !sameValue(x[k].second, y[k].second)) return false;
  }
  return true;
}

// The same sections holding the same keys (in any letter case) and values, in any key order:
// saving rewrites a key where the file has it, so a key the bag removed and set again keeps
// its old line.
bool sameSectionsAnyOrder(std::vector<host::BagSection> a, std::vector<host::BagSection> b) {
  const auto sorted = [](std::vector<host::BagSection>& sections) {
    for (host::BagSection& section : sections) {
      auto entries = section.bag.entries();
      for (auto& entry : entries)
        std::transform(entry.first.begin(), entry.first.end(), entry.first.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
      std::sort(entries.begin(), entries.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      section.bag = host::MemoryPropertyBag();
      for (const auto& [key, value] : entries) section.bag.set(key, value);
    }
  };
  sorted(a);
  sorted(b);
  return sameSections(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libpng's complaints about broken images would drown the fuzzer's own output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

namespace {

void readAndWriteBack(std::string_view text) {
  static qthost::PngPictureCodec codec;
  std::vector<host::BagSection> sections;
  try {
    sections = host::parseBagText(text, "fuzz.bag", codec);
  } catch (const host::BagFileError& e) {
    require(std::string_view(e.what()).starts_with("fuzz.bag:"), "an error without the source");
    return;
  }
  require(!sections.empty(), "a text read as no section at all");
  const std::string written = host::serialiseBags(sections, codec);
  const auto again = host::parseBagText(written, "written.bag", codec);
  require(sameSections(sections, again), "the written text reads back differently");
  require(host::serialiseBags(again, codec) == written, "writing twice gives different texts");

  // Saving one section, one key fewer and one more, changes that section alone.
  std::vector<host::BagSection> expected = sections;
  host::BagSection& changed = expected.front();
  changed.bag = host::MemoryPropertyBag();
  for (std::size_t k = 1; k < sections.front().bag.entries().size(); ++k)
    changed.bag.set(sections.front().bag.entries()[k].first,
                    sections.front().bag.entries()[k].second);
  changed.bag.set("FuzzAdded", host::Variant(std::int32_t{1}));
  std::string saved;
  try {
    saved = host::bagTextWithSection(text, "fuzz.bag", changed, codec);
  } catch (const host::BagFileError&) {
    // Only a limit may refuse it: a section full of keys, or a file at its largest.
    require(changed.bag.entries().size() > host::BagFileLimits::kMaxKeysPerSection ||
                text.size() + 64 > host::BagFileLimits::kMaxFileBytes,
            "saving a section into a text that reads made one that does not");
    return;
  }
  require(sameSectionsAnyOrder(host::parseBagText(saved, "saved.bag", codec), expected),
          "saving a section changed more than that section");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readAndWriteBack(bytes);
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
    readAndWriteBack("Picture = png:" + host::encodeBase64(bytes));
  return 0;
}
