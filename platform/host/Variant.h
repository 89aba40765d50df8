// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/host/Picture.h"
#include "platform/host/Types.h"

namespace host {

// The value a dispatch call, an event argument or a property bag carries.
class Variant {
 public:
  // A type of its own, so that a Boolean stays distinct from a Long and True (-1) is never equal
  // to the number -1.
  struct BooleanValue {
    Boolean value;
    bool operator==(const BooleanValue&) const = default;
  };
  using Storage =
      std::variant<std::monostate, BooleanValue, std::int32_t, double, std::string, PictureRef>;

  Variant() = default;
  static Variant boolean(Boolean b) { return Variant(Storage(BooleanValue{b})); }
  // Turns true into -1, the host's True, rather than 1.
  static Variant boolean(bool b) { return boolean(toBoolean(b)); }
  // The value constructors are implicit, so arguments can be written as plain numbers or text.
  Variant(std::int32_t v) : storage_(v) {}
  Variant(double v) : storage_(v) {}
  Variant(std::string v) : storage_(std::move(v)) {}
  // Spares a literal the two conversions that an implicit call cannot chain. The pointer must not
  // be null.
  Variant(const char* v) : storage_(std::string(v)) {}
  Variant(PictureRef p) : storage_(std::move(p)) {}

  bool isEmpty() const { return std::holds_alternative<std::monostate>(storage_); }
  bool isBoolean() const { return std::holds_alternative<BooleanValue>(storage_); }
  bool isLong() const { return std::holds_alternative<std::int32_t>(storage_); }
  bool isDouble() const { return std::holds_alternative<double>(storage_); }
  bool isText() const { return std::holds_alternative<std::string>(storage_); }
  bool isPicture() const { return std::holds_alternative<PictureRef>(storage_); }

  // The accessors convert nothing: asking for another kind than the one held throws
  // std::bad_variant_access, so test with the matching is-function first.
  Boolean asBoolean() const { return std::get<BooleanValue>(storage_).value; }
  std::int32_t asLong() const { return std::get<std::int32_t>(storage_); }
  double asDouble() const { return std::get<double>(storage_); }
  const std::string& asText() const { return std::get<std::string>(storage_); }
  const PictureRef& asPicture() const { return std::get<PictureRef>(storage_); }

  const Storage& storage() const { return storage_; }
  // Kinds must match as well as values: a Long 1 and a Double 1.0 are unequal.
  bool operator==(const Variant&) const = default;

 private:
  explicit Variant(Storage s) : storage_(std::move(s)) {}
  Storage storage_;
};

}  // namespace host
