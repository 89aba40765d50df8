// SPDX-License-Identifier: MIT
#include "gstreamer/ScopeProperties.h"

#include <gst/gst.h>

#include <cctype>
#include <stdexcept>

#include "platform/qt/PictureFile.h"
#include "platform/qt/SystemColours.h"

namespace scope_properties {
namespace {

// The six enumerations with their members' names as nicks and names, so a pipeline says
// visualization-type=Sonar as visu --set does.
#define VISU_ENUM(E) const GEnumValue k_##E[] = {
#define VISU_ENUM_VALUE(E, Name, Value) {Value, #Name, #Name},
// GLib finds the end of a GEnumValue array by an entry whose names are null, so this closing row
// has to stay last.
#define VISU_ENUM_END(E)  \
  { 0, nullptr, nullptr } \
  }                       \
  ;
#include "control/interface/VisuInterface.def"

// Pairs an enumeration's name in the interface table with its members. The arrays must live as
// long as the process, because GLib keeps the pointer it is given at registration and copies
// nothing.
struct Enumeration {
  std::string_view name;
  const GEnumValue* values;
};

// A second pass over the same table that made the arrays, so each k_ array gets its entry here.
const Enumeration kEnumerations[] = {
#define VISU_ENUM(E) {#E, k_##E},
#include "control/interface/VisuInterface.def"
};

enum class Kind { Long, Boolean, Colour, Picture, Enumeration };

// Compares the table's type name with the four plain types; whatever matches none counts as an
// enumeration. A new plain type therefore needs its own line here, or enumType() throws for its
// name.
Kind kindOf(const VisuPropertyInfo& info) {
  if (info.typeName == kTypeLibraryType<std::int32_t>) return Kind::Long;
  if (info.typeName == kTypeLibraryType<host::Boolean>) return Kind::Boolean;
  if (info.typeName == kTypeLibraryType<host::OLE_COLOR>) return Kind::Colour;
  if (info.typeName == kTypeLibraryType<host::PictureRef>) return Kind::Picture;
  return Kind::Enumeration;
}

// d_visu_type is registered as GstVisuScopeVisuType.
GType enumType(std::string_view name) {
  // Runs parallel to kEnumerations, with 0 for a type not registered yet. GLib accepts a type name
  // once per process, so later calls must get the stored type.
  static GType types[std::size(kEnumerations)] = {};
  for (std::size_t i = 0; i < std::size(kEnumerations); ++i) {
    if (kEnumerations[i].name != name) continue;
    if (types[i]) return types[i];
    std::string typeName = "GstVisuScope";
    bool up = true;
    for (char c : name.starts_with("d_") ? name.substr(2) : name) {
      if (c == '_') {
        up = true;
        continue;
      }
      // The cast keeps a negative char out of toupper, which is undefined for it.
      typeName += up ? char(std::toupper(static_cast<unsigned char>(c))) : c;
      up = false;
    }
    types[i] = g_enum_register_static(g_intern_string(typeName.c_str()), kEnumerations[i].values);
    return types[i];
  }
  throw std::logic_error("an enumeration the interface table does not list");
}

// Returns literals only: install() promises GObject static strings, so a text built at run time
// would dangle.
const char* blurb(VisuProperty p) {
  switch (p) {
    case VisuProperty::PeaksFallOf:
      return "How far the peak markers fall each frame (0 or more)";
    case VisuProperty::PeaksON:
      return "Falling peak markers above the three bar types";
    case VisuProperty::Enabled:
      return "Whether the control reads the level and draws frames";
    case VisuProperty::BackgroundGradientType:
      return "Direction of the gradient background";
    case VisuProperty::BackgroundType:
      return "A plain colour, a gradient or a picture behind the figures";
    case VisuProperty::ColorDrawType:
      return "How the figures are coloured";
    case VisuProperty::GraficStyle:
      return "A style preset that sets eight properties at once";
    case VisuProperty::VisualizationType:
      return "What the control draws";
    case VisuProperty::BackgroundPicture:
      return "Image file shown behind the figures with background-type=Picture";
    case VisuProperty::RefreshSpeed:
      return "Milliseconds between the control's frames (1 or more)";
    case VisuProperty::RefreshType:
      return "Bands from the level's digits or the level in every band";
    case VisuProperty::CustomColor4:
      return "Colour of the loudest bands with color-draw-type=Spec4Colors (big-endian ARGB)";
    case VisuProperty::CustomColor3:
      return "Third of the four threshold colours (big-endian ARGB)";
    case VisuProperty::CustomColor2:
      return "Second of the four threshold colours (big-endian ARGB)";
    case VisuProperty::CustomColor1:
      return "Colour of the quietest bands with color-draw-type=Spec4Colors (big-endian ARGB)";
    case VisuProperty::LineColor:
      return "Colour of the figures with color-draw-type=Normal (big-endian ARGB)";
    case VisuProperty::GradientColor:
      return "Middle colour of the gradient table and background (big-endian ARGB)";
    case VisuProperty::PeakColor:
      return "Colour of the peak markers (big-endian ARGB)";
    case VisuProperty::BackColor:
      return "Background colour (big-endian ARGB)";
  }
  return "";
}

// Colours travel as GStreamer's elements give them, 0xAARRGGBB; the control keeps 0x00BBGGRR.
guint toArgb(std::int32_t colour) {
  // The control keeps no alpha, so a colour reads back opaque whatever alpha it was set with.
  return qthost::toQRgb(static_cast<host::OLE_COLOR>(colour)) | 0xFF000000u;
}

// Drops the alpha byte and swaps red and blue: 0xFF112233 gives r 0x11, g 0x22 and b 0x33, hence
// 0x00332211.
std::int32_t fromArgb(guint argb) {
  const guint r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return std::int32_t(b << 16 | g << 8 | r);
}

}  // namespace

std::string dashedName(std::string_view name) {
  std::string out;
  const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i > 0) {
      const char before = name[i - 1];
      // Lets a run of capitals give its last one to the word that follows: ABCd becomes ab-cd,
      // since C is followed by a small letter while B is not.
      const bool next = i + 1 < name.size() && isLower(name[i + 1]);
      // A word starts at a capital after a small letter or a digit, at the last capital of a
      // run followed by a small letter (ON in PeaksON stays one word), and at a digit run.
      if ((isUpper(c) && (!isUpper(before) || next)) || (isDigit(c) && !isDigit(before)))
        out += '-';
    }
    out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The class must have its set_property and get_property functions before this runs, as GObject
// refuses to install a readable or writable property without them.
void install(GObjectClass* klass) {
  constexpr auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
  for (const VisuPropertyInfo& info : kVisuProperties) {
    // GObject reserves identifier 0, so the control's numbers shift up by one; propertyOf() takes
    // the one off again.
    const guint id = guint(info.id) + 1;
    // The dashed string is a temporary that ends with this statement. Interning gives a copy that
    // lasts, which G_PARAM_STATIC_STRINGS requires.
    const char* name = g_intern_string(dashedName(info.name).c_str());
    const char* nick = g_intern_string(std::string(info.name).c_str());
    const std::int32_t initial = info.defaultValue.value;
    GParamSpec* spec = nullptr;
    switch (kindOf(info)) {
      case Kind::Long:
        // The range is the control's to check, so a refusal carries its message.
        spec = g_param_spec_int(name, nick, blurb(info.id), G_MININT32, G_MAXINT32, initial, flags);
        break;
      case Kind::Boolean:
        spec = g_param_spec_boolean(name, nick, blurb(info.id), initial != 0, flags);
        break;
      case Kind::Colour:
        spec =
            g_param_spec_uint(name, nick, blurb(info.id), 0, G_MAXUINT32, toArgb(initial), flags);
        break;
      case Kind::Picture:
        spec = g_param_spec_string(name, nick, blurb(info.id), nullptr, flags);
        break;
      case Kind::Enumeration:
        // The default must be one of the enumeration's members, or GLib returns no spec.
        spec =
            g_param_spec_enum(name, nick, blurb(info.id), enumType(info.typeName), initial, flags);
        break;
    }
    g_object_class_install_property(klass, id, spec);
  }
}

std::optional<VisuProperty> propertyOf(guint id) {
  // Identifier 0 and those past the control's own give nothing. The element's bands option, at
  // kPropertyCount + 1, lands here, and setProperty() and getProperty() then handle it themselves.
  if (id < 1 || id > guint(kPropertyCount)) return std::nullopt;
  return VisuProperty(int(id) - 1);
}

// The getters below rely on the GValue holding the type install() declared. Both choose by
// kindOf(), so they agree, and GObject converts a caller's value to that type beforehand.
std::optional<host::Variant> toControl(VisuProperty p, const GValue* value, std::string& error) {
  switch (kindOf(propertyInfo(p))) {
    case Kind::Long:
      return host::Variant(std::int32_t(g_value_get_int(value)));
    case Kind::Boolean:
      return host::Variant::boolean(g_value_get_boolean(value) != FALSE);
    case Kind::Colour:
      return host::Variant(fromArgb(g_value_get_uint(value)));
    case Kind::Enumeration:
      return host::Variant(std::int32_t(g_value_get_enum(value)));
    case Kind::Picture: {
      const char* file = g_value_get_string(value);
      // A null or empty name is no error: it stands for no picture, and no file is opened.
      if (!file || !*file) return host::Variant(host::PictureRef());
      try {
        return host::Variant(qthost::loadPictureFile(file, "the element"));
      } catch (const std::exception& e) {
        // The exception ends here as text, since it must not unwind through GObject's C code,
        // which calls the property setter.
        error = e.what();
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

void fromControl(VisuProperty p, const host::Variant& v, const std::string& pictureFile,
                 GValue* value) {
  switch (kindOf(propertyInfo(p))) {
    case Kind::Long:
      g_value_set_int(value, v.asLong());
      break;
    case Kind::Boolean:
      // Compares with False, so whatever else the control uses for true reads as TRUE.
      g_value_set_boolean(value, v.asBoolean() != host::False);
      break;
    case Kind::Colour:
      g_value_set_uint(value, toArgb(v.asLong()));
      break;
    case Kind::Enumeration:
      g_value_set_enum(value, v.asLong());
      break;
    case Kind::Picture:
      // The file name is given only while the control holds a picture; otherwise the property
      // reads as null, whatever name the caller still keeps. GValue copies the string, so the
      // caller may change its own later.
      g_value_set_string(value, v.isPicture() && v.asPicture() ? pictureFile.c_str() : nullptr);
      break;
  }
}

}  // namespace scope_properties
