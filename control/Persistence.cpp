// SPDX-License-Identifier: MIT
// Initialising, reading and writing the properties. Reading and initialising store the members
// directly: no setter's checks, coupling, drawing or notification run.
#include "control/PropertyValues.h"
#include "control/Visu.h"
#include "control/interface/VisuProperties.h"
#include "platform/host/Conversion.h"
#include "platform/host/PropertyBag.h"

namespace {

using namespace property_values;

using host::Variant;

// A new control's member from its default; a Boolean is True for any non-zero default.
template <typename T>
T initialValue(const PropertyDefault& d) {
  if constexpr (std::is_same_v<T, host::Boolean>)
    return d.value != 0 ? host::True : host::False;
  else
    return static_cast<T>(d.value);
}

void readMember(VisuState& s, host::PropertyBag& bag, VisuProperty p) {
  const VisuPropertyInfo& info = propertyInfo(p);
  const Variant value = bag.read(info.key, bagDefault(info));
  switch (p) {
#define VISU_PROPERTY(Name, Type, ...)           \
  case VisuProperty::Name:                       \
    s.Name = fromVariant<Type>(value, info.key); \
    return;
#include "control/interface/VisuInterface.def"
  }
}

Variant memberValue(const VisuState& s, VisuProperty p) {
  switch (p) {
#define VISU_PROPERTY(Name, ...) \
  case VisuProperty::Name:       \
    return toVariant(s.Name);
#include "control/interface/VisuInterface.def"
  }
  return Variant();  // not reached: every property is listed above
}

}  // namespace

void Visu::InitProperties() {
#define VISU_PROPERTY(Name, Type, ...) \
  s_.Name = initialValue<Type>(propertyInfo(VisuProperty::Name).defaultValue);
#define VISU_REF_PROPERTY(...)
#include "control/interface/VisuInterface.def"
  // A new control holds an empty picture, where an empty bag gives no picture.
  s_.BackgroundPicture = host::makeEmptyPicture();

  BuildGradientTable(s_.GradientColor);
  // The frame timer keeps its interval from creation, which is the default speed.
  Timer1->setEnabled(true);
  Timer3->setEnabled(true);
}

void Visu::ReadProperties(host::PropertyBag& bag) {
  for (VisuProperty p : kReadOrder) {
    readMember(s_, bag, p);
    // The frame timer takes the speed at once, before any later key can fail to convert.
    if (p == VisuProperty::RefreshSpeed) Timer3->setInterval(s_.RefreshSpeed);
  }
  BuildGradientTable(s_.GradientColor);
  ApplyBackground();
}

void Visu::WriteProperties(host::PropertyBag& bag) {
  for (VisuProperty p : kWriteOrder)
    bag.write(bagKey(p), memberValue(s_, p), bagDefault(propertyInfo(p)));
}
