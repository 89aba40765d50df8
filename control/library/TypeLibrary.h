// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/host/TypeInfo.h"

// The description of the library that hosts read: its classes, interfaces, events and
// enumerations, with their identifiers, in the order hosts see them.
namespace typelib {

// The class and library identifiers.
inline constexpr std::string_view kLibraryId = "{7D131C5A-554A-4B5B-B897-611CCE1F5056}";
inline constexpr std::string_view kVisuClassId = "{A509EFFA-FDAD-4859-8047-FB8FF520DBA1}";
inline constexpr std::string_view kVisuInterfaceId = "{E9DEA755-E412-46D2-BF95-4C9039E763AE}";
inline constexpr std::string_view kVisuEventsId = "{C5BCC5CE-9E89-48EE-A8DC-A760CDA7BF06}";
inline constexpr std::string_view kGeneralClassId = "{FB45AC09-8DB2-422E-BFFA-14FB34DDD3A1}";
inline constexpr std::string_view kGeneralInterfaceId = "{6E8B98B3-AFE4-4615-BF0C-7A844B386547}";
inline constexpr std::string_view kAboutClassId = "{08C6E941-85DE-4A74-92A6-328CA42ABBB2}";
inline constexpr std::string_view kAboutInterfaceId = "{03D861A6-F348-4017-8B99-9AA97B3FDDA9}";
inline constexpr std::string_view kVisuProgId = "Visualization.Visu";

// The control's property pages, in the order a host shows them: the host's stock colour page,
// then the library's two pages by class identifier.
inline constexpr std::string_view kVisuPropertyPages[] = {kStandardColorPage, kGeneralClassId,
                                                          kAboutClassId};

const Library& visualization();

// The entry of that name, or null.
const Entry* findEntry(const Library& library, std::string_view name);

// A readable listing of the whole library, as `visu typelib` prints it.
std::string describe(const Library& library);

}  // namespace typelib
