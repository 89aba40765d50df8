// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "control/library/TypeLibrary.h"
#include "platform/host/Component.h"

// The library's property-page classes, served and registered by the entry points. The pages
// themselves are Qt widgets; only PageClasses.cpp sees them.
namespace visu_library {

struct PageClass {
  std::string_view classId;
  std::string_view name;
};
inline constexpr PageClass kPageClasses[] = {{typelib::kGeneralClassId, "General"},
                                             {typelib::kAboutClassId, "About"}};

// The class factory of a page class in *out: S_OK, E_NOINTERFACE when asked for another
// interface than the page factory, CLASS_E_CLASSNOTAVAILABLE for a class that is no page.
host::HRESULT getPageFactory(std::string_view classId, std::string_view interfaceId, void** out);

// Called by a factory the entry points handed out when its holder releases it.
void factoryReleased();

}  // namespace visu_library
