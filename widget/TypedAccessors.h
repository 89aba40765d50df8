// SPDX-License-Identifier: MIT
// The typed getters and setters of a visualizer front, over its VisuCore: one list, read by the
// widget and the QML item. A front defines VISU_ACCESSOR_CLASS (itself) and VISU_ACCESSOR_CORE
// (the expression that reaches its VisuCore) and expands VISU_DEFINE_TYPED_ACCESSORS once, in
// its namespace; its class declares the members, as Qt's property system needs them spelt out.
#pragma once

#include "widget/VisuCore.h"

// X(getter, setter, Qt type, property, kind), kind being Long, Boolean, Enum or Colour.
#define VISU_TYPED_PROPERTIES(X)                                                         \
  X(peaksFallOf, setPeaksFallOf, int, PeaksFallOf, Long)                                 \
  X(peaksON, setPeaksON, bool, PeaksON, Boolean)                                         \
  X(visuEnabled, setVisuEnabled, bool, Enabled, Boolean)                                 \
  X(backgroundGradientType, setBackgroundGradientType, BackgroundGradientType,           \
    BackgroundGradientType, Enum)                                                        \
  X(backgroundType, setBackgroundType, BackgroundType, BackgroundType, Enum)             \
  X(colorDrawType, setColorDrawType, ColorDrawType, ColorDrawType, Enum)                 \
  X(graficStyle, setGraficStyle, GraficStyle, GraficStyle, Enum)                         \
  X(visualizationType, setVisualizationType, VisualizationType, VisualizationType, Enum) \
  X(refreshSpeed, setRefreshSpeed, int, RefreshSpeed, Long)                              \
  X(refreshType, setRefreshType, RefreshType, RefreshType, Enum)                         \
  X(customColor4, setCustomColor4, QColor, CustomColor4, Colour)                         \
  X(customColor3, setCustomColor3, QColor, CustomColor3, Colour)                         \
  X(customColor2, setCustomColor2, QColor, CustomColor2, Colour)                         \
  X(customColor1, setCustomColor1, QColor, CustomColor1, Colour)                         \
  X(lineColor, setLineColor, QColor, LineColor, Colour)                                  \
  X(gradientColor, setGradientColor, QColor, GradientColor, Colour)                      \
  X(peakColor, setPeakColor, QColor, PeakColor, Colour)                                  \
  X(backColor, setBackColor, QColor, BackColor, Colour)

// The VISU_GET_ and VISU_SET_ macros hold one accessor body per kind, and the kind's name in the
// property list picks the macro by token pasting. A new kind needs a VISU_GET_, a VISU_SET_ and a
// VISU_PARAM_ macro. The closing semicolon is left to VISU_DEFINE_ONE_ACCESSOR.
#define VISU_GET_Long(core, p, T) return core.longValue(p)
// core is pasted in without parentheses and followed by a dot, so VISU_ACCESSOR_CORE has to be an
// expression that binds at least as tightly, such as a member's name or a dereference in its own
// parentheses.
#define VISU_SET_Long(core, p, v) return core.setLong(p, v)
// T is not used here, but the getter macros share one parameter list, because
// VISU_DEFINE_ONE_ACCESSOR calls them all in the same way.
#define VISU_GET_Boolean(core, p, T) return core.booleanValue(p)
#define VISU_SET_Boolean(core, p, v) return core.setBoolean(p, v)
// Enum properties are read as plain numbers and converted here. The conversion does not check that
// the number is one of T's named values.
#define VISU_GET_Enum(core, p, T) return T(core.longValue(p))
// The explicit conversion also works for a scoped enum, which does not turn into an integer by
// itself. The setter's result is that of setLong(), as for a Long property.
#define VISU_SET_Enum(core, p, v) return core.setLong(p, std::int32_t(v))
#define VISU_GET_Colour(core, p, T) return core.colourValue(p)
#define VISU_SET_Colour(core, p, v) return core.setColour(p, v)

// How a setter takes its value, by kind. The declaring and the defining macro both go through
// these, so the two signatures cannot drift apart.
#define VISU_PARAM_Long(T) T
#define VISU_PARAM_Boolean(T) T
#define VISU_PARAM_Enum(T) T
// A colour is a class object and is passed by reference; the other kinds are small values and are
// passed as they are.
#define VISU_PARAM_Colour(T) const T&

// Writes the getter and the setter of one row. The row for peaksON becomes a bool peaksON() const
// that returns booleanValue(VisuProperty::PeaksON), and a bool setPeaksON(bool value) that returns
// setBoolean() for the same property. The property name is separate from the getter's, so
// visuEnabled can stand for VisuProperty::Enabled. The getter is const, so VISU_ACCESSOR_CORE must
// also work inside a const member.
#define VISU_DEFINE_ONE_ACCESSOR(getter, setter, T, property, kind)     \
  T VISU_ACCESSOR_CLASS::getter() const {                               \
    VISU_GET_##kind(VISU_ACCESSOR_CORE, VisuProperty::property, T);     \
  }                                                                     \
  bool VISU_ACCESSOR_CLASS::setter(VISU_PARAM_##kind(T) value) {        \
    VISU_SET_##kind(VISU_ACCESSOR_CORE, VisuProperty::property, value); \
  }

// The picture, the output, persistence and the frame, which every front has too.
#define VISU_DEFINE_OTHER_ACCESSORS                                                           \
  QImage VISU_ACCESSOR_CLASS::backgroundPicture() const {                                     \
    return VISU_ACCESSOR_CORE.picture();                                                      \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::setBackgroundPicture(const QImage& picture) {                     \
    return VISU_ACCESSOR_CORE.setPicture(picture);                                            \
  }                                                                                           \
  QString VISU_ACCESSOR_CLASS::sink() const {                                                 \
    return VISU_ACCESSOR_CORE.sink();                                                         \
  }                                                                                           \
  void VISU_ACCESSOR_CLASS::setSink(const QString& name) {                                    \
    VISU_ACCESSOR_CORE.setSink(name);                                                         \
  }                                                                                           \
  QString VISU_ACCESSOR_CLASS::source() const {                                               \
    return VISU_ACCESSOR_CORE.source();                                                       \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::setSource(const QString& text) {                                  \
    return VISU_ACCESSOR_CORE.setSource(text);                                                \
  }                                                                                           \
  QString VISU_ACCESSOR_CLASS::latency() const {                                              \
    return VISU_ACCESSOR_CORE.latency();                                                      \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::setLatency(const QString& text) {                                 \
    return VISU_ACCESSOR_CORE.setLatency(text);                                               \
  }                                                                                           \
  QString VISU_ACCESSOR_CLASS::bands() const {                                                \
    return VISU_ACCESSOR_CORE.bands();                                                        \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::setBands(const QString& text) {                                   \
    return VISU_ACCESSOR_CORE.setBands(text);                                                 \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::autoSensitivity() const {                                         \
    return VISU_ACCESSOR_CORE.autoSensitivity();                                              \
  }                                                                                           \
  void VISU_ACCESSOR_CLASS::setAutoSensitivity(bool on) {                                     \
    VISU_ACCESSOR_CORE.setAutoSensitivity(on);                                                \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::sleepWhenIdle() const {                                           \
    return VISU_ACCESSOR_CORE.sleepWhenIdle();                                                \
  }                                                                                           \
  void VISU_ACCESSOR_CLASS::setSleepWhenIdle(bool on) {                                       \
    VISU_ACCESSOR_CORE.setSleepWhenIdle(on);                                                  \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::isAsleep() const {                                                \
    return VISU_ACCESSOR_CORE.asleep();                                                       \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::saveProperties(const QString& fileName, const QString& section) { \
    return VISU_ACCESSOR_CORE.save(fileName, section);                                        \
  }                                                                                           \
  bool VISU_ACCESSOR_CLASS::loadProperties(const QString& fileName, const QString& section) { \
    return VISU_ACCESSOR_CORE.load(fileName, section);                                        \
  }                                                                                           \
  QString VISU_ACCESSOR_CLASS::errorString() const {                                          \
    return VISU_ACCESSOR_CORE.errorString();                                                  \
  }                                                                                           \
  QImage VISU_ACCESSOR_CLASS::frame() const {                                                 \
    return VISU_ACCESSOR_CORE.frame();                                                        \
  }

// The declarations of the same members, for a front's class body; moc does not see into it, so
// what must be invokable (persistence, frame()) is declared by the front itself.
#define VISU_DECLARE_ONE_ACCESSOR(getter, setter, T, property, kind) \
  T getter() const;                                                  \
  bool setter(VISU_PARAM_##kind(T) value);
// The typed members come from the property list, so a new row there is declared and defined
// without an edit here. The others are written out by hand and have to match
// VISU_DEFINE_OTHER_ACCESSORS: a member defined there needs a declaration here or in the front's
// own class. A front that expands this must not declare one of these members again, or the class
// does not compile.
#define VISU_DECLARE_TYPED_ACCESSORS                \
  VISU_TYPED_PROPERTIES(VISU_DECLARE_ONE_ACCESSOR)  \
  QImage backgroundPicture() const;                 \
  bool setBackgroundPicture(const QImage& picture); \
  QString sink() const;                             \
  void setSink(const QString& name);                \
  QString source() const;                           \
  bool setSource(const QString& text);              \
  QString latency() const;                          \
  bool setLatency(const QString& text);             \
  QString bands() const;                            \
  bool setBands(const QString& text);               \
  bool autoSensitivity() const;                     \
  void setAutoSensitivity(bool on);                 \
  bool sleepWhenIdle() const;                       \
  void setSleepWhenIdle(bool on);                   \
  bool isAsleep() const;                            \
  QString errorString() const;

// Define VISU_ACCESSOR_CLASS and VISU_ACCESSOR_CORE, then expand this once.
#define VISU_DEFINE_TYPED_ACCESSORS               \
  VISU_TYPED_PROPERTIES(VISU_DEFINE_ONE_ACCESSOR) \
  VISU_DEFINE_OTHER_ACCESSORS

// The signals of a front class for its VisuCore, each raised through a pointer to the member, so
// a renamed signal fails to compile here.
template <typename Owner>
const visualization::VisuSignals& visuSignalsOf() {
  // Each Owner type gets its own table, built on the first call and then shared by all objects of
  // that type. The language makes this first initialisation happen once, even if several threads
  // arrive together.
  static const visualization::VisuSignals table = [] {
    // The braces value-initialise the table, so a slot that nothing below fills does not start out
    // with an indeterminate value.
    visualization::VisuSignals t{};
// Puts one notifier at the property's own index. For the row of peakColor it fills the slot of
// VisuProperty::PeakColor with a function that emits peakColorChanged(). The cast to Owner is not
// checked at run time, so this table may only be used with objects that really are an Owner. The
// setter, T and kind arguments go unused but must be there, since the list passes five to whatever
// macro it is given.
#define VISU_NOTIFY_ENTRY(getter, setter, T, property, kind)       \
  t.notify[std::size_t(VisuProperty::property)] = [](QObject& o) { \
    emit static_cast<Owner&>(o).getter##Changed();                 \
  };
    // One assignment for each row of the list. A property added there gets its notifier here by
    // itself, but every Owner then needs a signal named after the getter with Changed at the end.
    VISU_TYPED_PROPERTIES(VISU_NOTIFY_ENTRY)
#undef VISU_NOTIFY_ENTRY
    t.notify[std::size_t(VisuProperty::BackgroundPicture)] = [](QObject& o) {
      // The picture is not in the typed list, as it goes through picture() and setPicture()
      // instead of one of the four kinds, so its slot is filled by hand.
      emit static_cast<Owner&>(o).backgroundPictureChanged();
    };
    // From here on the slots are named members, not entries of notify: these settings are reached
    // through their own VisuCore calls and not by a VisuProperty. The change signals carry no
    // value, so a listener reads the new one with the getter, here sink().
    t.sinkChanged = [](QObject& o) { emit static_cast<Owner&>(o).sinkChanged(); };
    t.sourceChanged = [](QObject& o) { emit static_cast<Owner&>(o).sourceChanged(); };
    t.latencyChanged = [](QObject& o) { emit static_cast<Owner&>(o).latencyChanged(); };
    t.bandsChanged = [](QObject& o) { emit static_cast<Owner&>(o).bandsChanged(); };
    t.autoSensitivityChanged = [](QObject& o) {
      emit static_cast<Owner&>(o).autoSensitivityChanged();
    };
    t.sleepWhenIdleChanged = [](QObject& o) { emit static_cast<Owner&>(o).sleepWhenIdleChanged(); };
    // Reports a state that the accessors above can only read, with isAsleep(); they have no setter
    // for it.
    t.asleepChanged = [](QObject& o) { emit static_cast<Owner&>(o).asleepChanged(); };
    // The clicks are events, not changes of a property, so there is no getter to go with them.
    t.clicked = [](QObject& o) { emit static_cast<Owner&>(o).clicked(); };
    t.doubleClicked = [](QObject& o) { emit static_cast<Owner&>(o).doubleClicked(); };
    // Carries no picture; a listener that wants it can ask for frame().
    t.frameDrawn = [](QObject& o) { emit static_cast<Owner&>(o).frameDrawn(); };
    // The number travels with the signal, because none of the accessors above returns it.
    t.framesPerSecond = [](QObject& o, int fps) {
      emit static_cast<Owner&>(o).framesPerSecond(fps);
    };
    // The text is passed on by reference and need only last for the call: a direct connection uses
    // it at once, and a queued one makes Qt copy it.
    t.errorOccurred = [](QObject& o, const QString& message) {
      emit static_cast<Owner&>(o).errorOccurred(message);
    };
    // The lambda is called on the spot, so t can be filled step by step while the finished table
    // stays const.
    return t;
  }();
  // The table lasts until the program ends, so a caller may keep the reference.
  return table;
}
