// SPDX-License-Identifier: MIT
// The errors' destructors are defined here, so each error's vtable and type information live in
// this library alone: an error thrown by a component library stays valid while it is caught
// after that library was unloaded, and it is caught by its type in every module.
#include "platform/host/BagFile.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/Conversion.h"
#include "platform/host/Dispatch.h"
#include "platform/host/Registry.h"

namespace host {

BagFileError::~BagFileError() = default;
ComponentError::~ComponentError() = default;
ConversionError::~ConversionError() = default;
DispatchError::~DispatchError() = default;
RegistryError::~RegistryError() = default;

}  // namespace host
