// SPDX-License-Identifier: MIT
#include "control/VisuDispatch.h"

#include <cstdio>
#include <string>

#include "control/PropertyValues.h"
#include "platform/host/Conversion.h"

namespace {

using namespace property_values;

using host::Variant;

// The cast to unsigned makes a negative identifier print as its 32-bit pattern, so -1 gives
// 0xFFFFFFFF; the longest text is ten characters and the terminator, which fits the buffer.
std::string hexId(std::int32_t dispid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(dispid));
  return text;
}

}  // namespace

VisuProperty VisuDispatch::propertyOf(std::int32_t dispid) {
  // Widened to 64 bits first, since subtracting the base from a very negative identifier would
  // overflow 32 bits. 0x68030012 gives 18, the last property; 0x68030013 gives 19 and throws.
  const std::int64_t index = std::int64_t(dispid) - kFirstPropertyDispid;
  if (index < 0 || index >= kPropertyCount)
    throw host::DispatchError("Visu has no property with the dispatch identifier " + hexId(dispid) +
                              ".");
  return static_cast<VisuProperty>(index);
}

std::int32_t VisuDispatch::idOfName(std::string_view name) const {
  // findProperty ignores letter case, so "backcolor" finds BackColor and yields 0x68030012.
  if (const VisuPropertyInfo* info = findProperty(name)) return dispidOf(info->id);
  throw host::DispatchError("Visu has no property named \"" + std::string(name) + "\".");
}

Variant VisuDispatch::get(std::int32_t dispid) const {
  switch (propertyOf(dispid)) {
#define VISU_PROPERTY(Name, ...) \
  case VisuProperty::Name:       \
    return toVariant(visu_.get_##Name());
#include "control/interface/VisuInterface.def"
  }
  return Variant();  // not reached: every property is listed above
}

void VisuDispatch::put(std::int32_t dispid, const Variant& value) {
  const VisuProperty p = propertyOf(dispid);
  const std::string_view name = propertyInfo(p).name;
  switch (p) {
// The value is converted to the property's own type before the setter is entered, so a conversion
// that throws leaves the control untouched.
#define VISU_PROPERTY(Name, Type, ...) \
  case VisuProperty::Name:             \
    return visu_.put_##Name(fromVariant<Type>(value, name));
// A by-reference property is refused here without looking at the value.
#define VISU_REF_PROPERTY(Name, ...) \
  case VisuProperty::Name:           \
    throw host::DispatchError(#Name  \
                              " takes a picture by reference; it cannot be assigned a value.");
#include "control/interface/VisuInterface.def"
  }
}

// Mirrors put with the two kinds swapped; an unknown identifier fails in propertyOf before either
// refusal is considered.
void VisuDispatch::putRef(std::int32_t dispid, const Variant& value) {
  const VisuProperty p = propertyOf(dispid);
  const std::string_view name = propertyInfo(p).name;
  switch (p) {
#define VISU_PROPERTY(Name, ...) \
  case VisuProperty::Name:       \
    throw host::DispatchError(#Name " takes a value; it cannot be assigned by reference.");
#define VISU_REF_PROPERTY(Name, Type, ...) \
  case VisuProperty::Name:                 \
    return visu_.putref_##Name(fromVariant<Type>(value, name));
#include "control/interface/VisuInterface.def"
  }
}
