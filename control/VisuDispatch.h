// SPDX-License-Identifier: MIT
#pragma once

#include "control/interface/VisuInterface.h"
#include "control/interface/VisuProperties.h"
#include "platform/host/Dispatch.h"

// The dispatch side of the dual interface: the 19 properties by their dispatch identifiers
// 0x68030000 to 0x68030012. Colours, enumerations and Longs convert to 32-bit integers,
// Enabled and PeaksON to Booleans; BackgroundPicture is assigned by reference only, and every
// other property by value only.
class VisuDispatch : public host::DispatchObject {
 public:
  explicit VisuDispatch(VisuDualInterface& visu) : visu_(visu) {}

  std::int32_t idOfName(std::string_view name) const override;
  host::Variant get(std::int32_t dispid) const override;
  void put(std::int32_t dispid, const host::Variant& value) override;
  void putRef(std::int32_t dispid, const host::Variant& value) override;

  // The property behind an identifier; throws host::DispatchError for any other identifier.
  static VisuProperty propertyOf(std::int32_t dispid);

 private:
  VisuDualInterface& visu_;
};
