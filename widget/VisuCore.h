// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "control/interface/VisuProperties.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/PropertyBag.h"
#include "platform/qt/QtControlSite.h"

namespace visualization {

// The Qt property that stands for each of the control's properties, in their order. The
// control's names in lower camel case, as Qt and QML name properties; Enabled is visuEnabled,
// since QWidget and QQuickItem already have an enabled of their own.
inline constexpr std::array<std::string_view, kPropertyCount> kQtPropertyNames = {
    "peaksFallOf",       "peaksON",       "visuEnabled",  "backgroundGradientType",
    "backgroundType",    "colorDrawType", "graficStyle",  "visualizationType",
    "backgroundPicture", "refreshSpeed",  "refreshType",  "customColor4",
    "customColor3",      "customColor2",  "customColor1", "lineColor",
    "gradientColor",     "peakColor",     "backColor",
};

// Creates the control of this library on a site, without a registry. It has seen no lifecycle
// event yet. Throws host::ComponentError when it cannot be made.
std::unique_ptr<host::ControlInstance> createVisu(host::ControlSite& site);

// Where a visualizer front (the widget, the QML item) puts the control: the front owns the site
// and raises the lifecycle events on it.
class VisuFront {
 public:
  // Ends the control embedded so far (raising Terminate) and hands out a new, empty site.
  virtual qthost::QtControlSite& freshSite() = 0;
  // Embeds a control made on the site freshSite() returned last: Initialize, then
  // ReadProperties with the bag or else InitProperties, then Resize and Show. Throws what those
  // events throw, and then holds no control.
  virtual void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) = 0;
  // The embedded control, or null.
  virtual host::ControlObject* object() const = 0;

 protected:
  ~VisuFront() = default;
};

// What the fronts share: the typed properties over the control's dispatch, their NOTIFY
// signals, the sound output the control reads, persistence to property-bag files and error
// reports. It emits the owner's own signals (the NOTIFY signal of each property, clicked,
// doubleClicked, framesPerSecond, frameDrawn, sinkChanged, errorOccurred), found by name in the
// owner's meta-object, so every front declares them once, in its own class.
class VisuCore : public QObject {
  Q_OBJECT

 public:
  VisuCore(QObject& owner, VisuFront& front);

  // Creates the first control, on the output VISU_SINK names or else the default one.
  void start();

  std::int32_t longValue(VisuProperty p) const;
  bool booleanValue(VisuProperty p) const;
  QColor colourValue(VisuProperty p) const;
  QImage picture() const;

  // Each puts the value through the control's setter and returns whether the control took it;
  // when not, or when the setter failed, the property is as it was and the error is reported.
  bool setLong(VisuProperty p, std::int32_t value);
  bool setBoolean(VisuProperty p, bool value);
  bool setColour(VisuProperty p, const QColor& colour);
  bool setPicture(const QImage& picture);

  const QString& sink() const { return sink_; }
  void setSink(const QString& name);

  bool save(const QString& fileName, const QString& section);
  bool load(const QString& fileName, const QString& section);

  const QString& errorString() const { return error_; }
  QImage frame() const;

 private:
  // Makes a new control on a fresh site of the front, reading from the bag when given.
  void create(host::PropertyBag* bag);
  // A new control with the properties of `bag`; when that fails, back to those of `previous`.
  bool recreate(host::PropertyBag* bag, host::PropertyBag& previous);
  bool snapshot(host::MemoryPropertyBag& bag);
  // By reference for the properties the table marks so (the picture), by value for the rest.
  bool put(VisuProperty p, const host::Variant& value);
  host::Variant value(VisuProperty p) const;
  // Emits the NOTIFY signal of every property whose value is not the one last seen.
  void announceChanges();
  void forwardEvent(int dispid, std::span<const host::Variant> args);
  void report(const QString& message);
  void emitOwner(const char* signal);
  void emitFrameDrawn();

  QObject& owner_;
  VisuFront& front_;
  qthost::QtControlSite* site_ = nullptr;
  std::array<host::Variant, kPropertyCount> seen_;
  QString sink_;
  QString error_;
  QMetaMethod frameDrawn_;
};

}  // namespace visualization
