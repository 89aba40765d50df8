// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// A small writer of JSON text: values are appended in order, and commas are placed for the
// caller. Numbers are written as the shortest text that reads back to the same value.
class JsonWriter {
 public:
  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }

  // Writes the name and its colon, then sets afterKey_ so that the value that follows takes no
  // comma of its own.
  JsonWriter& key(std::string_view k) {
    separate();
    string(k);
    out_ += ':';
    afterKey_ = true;
    return *this;
  }
  JsonWriter& value(std::string_view s) {
    separate();
    string(s);
    return *this;
  }
  // Without this overload a string literal would convert to bool rather than to string_view, and
  // come out as true.
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b) { return raw(b ? "true" : "false"); }
  JsonWriter& null() { return raw("null"); }
  template <typename N>
  requires std::is_arithmetic_v<N> JsonWriter& value(N n) {
    // The longest shortest-form double takes 24 characters and a 64-bit integer 20, so to_chars
    // has room and ec needs no check.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    return raw(std::string_view(buffer, std::size_t(end - buffer)));
  }

  const std::string& text() const { return out_; }
  void clear() {
    out_.clear();
    first_ = true;
    afterKey_ = false;
  }

 private:
  JsonWriter& open(char c) {
    separate();
    out_ += c;
    first_ = true;
    return *this;
  }
  // Clearing first_ restores the state of the enclosing level, which now has at least this
  // element, so no stack of levels is kept: in [[1],2] the inner bracket's close makes the 2 write
  // its comma.
  JsonWriter& close(char c) {
    out_ += c;
    first_ = false;
    return *this;
  }
  JsonWriter& raw(std::string_view s) {
    separate();
    out_ += s;
    return *this;
  }
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      first_ = false;
      return;
    }
    if (!first_) out_ += ',';
    first_ = false;
  }
  void string(std::string_view s) {
    out_ += '"';
    for (char ch : s) {
      // Where char is signed, the bytes of UTF-8 text beyond ASCII would be negative and fall
      // under the 0x20 test; as unsigned they pass through unchanged.
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += ch;
      } else if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += ch;
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool first_ = true;
  bool afterKey_ = false;
};
