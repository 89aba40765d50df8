// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <memory>
#include <string_view>

#include "platform/host/ComponentLoader.h"
#include "platform/host/EventSink.h"
#include "platform/host/PropertyBag.h"
#include "platform/qt/EmbeddedControl.h"
#include "platform/qt/QtControlSite.h"

namespace qthost {

// A widget that embeds one control, as a host places it: the control's extent is the widget's
// size, and the widget's geometry is the control's position in its container.
//
// Lifecycle. Embedding raises Initialize, then ReadProperties with the bag given or else
// InitProperties, then the first Resize with the widget's current extent, and Show when the
// widget is visible. Every later change of the widget's size raises Resize; showing and hiding
// the widget raise Show and Hide; destroying the widget raises Terminate and releases the
// control. A left-button press released inside the widget raises Click; a double click raises
// DoubleClick (and no Click for its release).
//
// Painting. The widget shows the control's visible surface (the first one it asked for with
// visible = true) from the top-left corner, one surface pixel per device pixel (the surface
// draws at the widget's device pixel ratio), and repaints after every frame or property change
// that alters it.
//
// The sound device is whatever the process installed as mixer device 0 when the control opens
// its level source.
//
// Re-entrancy. A slot connected to any of its signals, or a sink handling an event, may destroy
// the widget with deleteLater() or renew() it: a control is never destroyed inside one of its
// own calls, but once they have returned.
class ControlWidget : public QWidget {
  Q_OBJECT

 public:
  // An empty widget of the size a newly placed control starts with, 1500 by 450 twips.
  explicit ControlWidget(QWidget* parent = nullptr);
  // Creates and embeds the control registered under progId; see createControl.
  explicit ControlWidget(std::string_view progId, host::PropertyBag* bag = nullptr,
                         QWidget* parent = nullptr);
  ~ControlWidget() override;

  // Creates the control registered under progId through the component server, on this
  // widget's site, and embeds it. Throws host::ComponentError when it cannot be created, and
  // passes on whatever the control's lifecycle events throw; the widget then holds no control.
  void createControl(std::string_view progId, host::PropertyBag* bag = nullptr);
  // Embeds a control a host already created on site(), which has seen no lifecycle event yet.
  void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag = nullptr);
  bool hasControl() const { return embedded_->hasControl(); }
  // Ends the control embedded so far (raising Terminate, now or once its calls have returned)
  // and starts a fresh site with the same extent, for the next control to embed.
  QtControlSite& renew();

  // The embedded control's properties and interfaces. Throws std::logic_error without one.
  host::DispatchObject& dispatch() const;
  host::ControlObject& object() const;

  // The site the control lives on: timers, extent, notifications, message boxes.
  QtControlSite& site() { return embedded_->site(); }
  const QtControlSite& site() const { return embedded_->site(); }

  // Sinks receive every event the control raises, in the order they were connected; a renewed
  // site starts without any.
  void connect(host::EventSink* sink) { site().connect(sink); }
  void disconnect(host::EventSink* sink) { site().disconnect(sink); }
  using QWidget::connect;
  using QWidget::disconnect;

  // Places the control at left, top in its container with that extent, all in twips. The
  // extent is kept exactly, though the widget's size is in whole pixels.
  void setPlacementTwips(int left, int top, int width, int height);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();
  void doubleClicked();
  void framesPerSecond(int fps);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void start(EmbeddedControlPtr embedded);
  QSize extentPixels() const;

  EmbeddedControlPtr embedded_;
};

}  // namespace qthost
