// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSize>
#include <memory>
#include <span>
#include <string_view>

#include "platform/host/ComponentLoader.h"
#include "platform/host/PropertyBag.h"
#include "platform/qt/QtControlSite.h"

class QWidget;

namespace qthost {

// One control embedded in a Qt front, a widget or a Quick item: its site, the control, and the
// host's side of the lifecycle that the front passes on (show and hide, clicks, the placed
// size). Fronts hold it in an EmbeddedControlPtr, which ends it safely from anywhere, also from
// a slot that runs inside one of the control's own calls.
//
// The control's Click, DoubleClick and FramesPerSecond events arrive as signals, found by name
// in the event interface of the control's type library.
class EmbeddedControl : public QObject {
  Q_OBJECT

 public:
  // A newly placed control's extent, and the least extent a layout should give it, in twips.
  static constexpr int kPlacedWidth = 1500, kPlacedHeight = 450;
  static constexpr int kMinimumWidth = 1000, kMinimumHeight = 250;

  // The container, when given, is resized with the control's extent and must outlive this or
  // its retirement, whichever comes first. The site starts with that extent in twips.
  explicit EmbeddedControl(QWidget* container = nullptr, int widthTwips = kPlacedWidth,
                           int heightTwips = kPlacedHeight);
  // Raises Terminate and releases the control. Fronts retire instead (see Retire).
  ~EmbeddedControl() override;

  QtControlSite& site() { return *site_; }
  const QtControlSite& site() const { return *site_; }

  // Embeds a control created on site(), which has seen no lifecycle event yet: Initialize,
  // ReadProperties with the bag or else InitProperties, the first Resize, and Show when the
  // front is visible. What those events throw reaches the caller, and then nothing is embedded.
  void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag, bool visible);
  bool hasControl() const { return instance_ != nullptr; }
  // The embedded control, or null.
  host::ControlObject* object() const { return instance_ ? &instance_->object() : nullptr; }

  // The front was shown or hidden: Show or Hide, once for each change.
  void setShown(bool shown);
  // A left-button press released inside the front raises Click; a double click raises
  // DoubleClick, and the release that ends it no Click.
  void pressed(Qt::MouseButton button);
  void released(Qt::MouseButton button, bool inside);
  void doubleClicked(Qt::MouseButton button);

  QSize placedPixels() const;
  QSize minimumPixels() const;

  // Ends an embedding for its front: from now on it reaches the front no more (no signals, no
  // ticks, no message boxes, no resizing of the container), and it is deleted, with Terminate,
  // at once, or when the control is inside one of its own calls, once that has returned.
  struct Retire {
    void operator()(EmbeddedControl* embedded) const;
  };

 signals:
  void clickEvent();
  void doubleClickEvent();
  void framesPerSecondEvent(int fps);

 private:
  void forwardEvent(int dispid, std::span<const host::Variant> args);
  void findEvents();
  void release();

  std::unique_ptr<QtControlSite> site_;
  std::unique_ptr<host::ControlInstance> instance_;
  host::ControlEvents* events_ = nullptr;
  bool shown_ = false;
  bool pressed_ = false;
  // The control's event identifiers, from its type library; 0 for one it does not raise.
  int clickId_ = 0, doubleClickId_ = 0, framesPerSecondId_ = 0;
};

using EmbeddedControlPtr = std::unique_ptr<EmbeddedControl, EmbeddedControl::Retire>;

}  // namespace qthost
