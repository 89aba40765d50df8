// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>

#include <optional>
#include <string>

#include "control/interface/VisuProperties.h"
#include "platform/host/Variant.h"

// The control's 19 properties as GObject properties, read from the interface table: the
// GStreamer-style name of each (VisualizationType is visualization-type), its GValue type
// (enumerations as registered GEnum types whose nicks are the members' names) and the
// conversions between GValues and the control's values. Property identifiers 1 to 19 are the
// control's properties in the table's order.
namespace scope_properties {

// Installs the 19 properties on the class, with identifiers 1 to kPropertyCount.
void install(GObjectClass* klass);

// The control's property behind a GObject property identifier, if it is one of the 19.
std::optional<VisuProperty> propertyOf(guint id);

// The value the control's setter takes for a GValue of the property. A picture is named by its
// file; a file that cannot be read gives the reason in `error` and no value.
std::optional<host::Variant> toControl(VisuProperty p, const GValue* value, std::string& error);
// The control's value as the GValue of the property. A picture reads back as the file that set
// it, which the caller keeps.
void fromControl(VisuProperty p, const host::Variant& v, const std::string& pictureFile,
                 GValue* value);

// The GStreamer-style name of a property or enumeration member: words joined by dashes in
// lower case (PeaksFallOf is peaks-fall-of, CustomColor1 custom-color-1).
std::string dashedName(std::string_view name);

}  // namespace scope_properties
