// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace qthost {

class ControlWidget;

// The host's context menu on an embedded control: the right button offers "Properties…",
// which opens the property frame for that control.
class PropertiesMenu : public QObject {
 public:
  // Adds the menu to the widget; it lives as long as the widget.
  static void install(ControlWidget* widget);
  // Opens the property frame for the widget's control, modally.
  static void openFrame(ControlWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace qthost
