// SPDX-License-Identifier: MIT
#include "platform/qt/PropertiesMenu.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>

#include "platform/qt/ControlWidget.h"
#include "platform/qt/OutsideEventProcessing.h"
#include "platform/qt/PropertyFrame.h"

namespace qthost {

void PropertiesMenu::install(ControlWidget* widget) {
  widget->installEventFilter(new PropertiesMenu(widget));
}

void PropertiesMenu::openFrame(ControlWidget* widget) {
  if (!widget->hasControl()) return;
  try {
    PropertyFrame frame({&widget->object()}, widget->window());
    frame.exec();
  } catch (const std::exception& e) {
    QMessageBox::warning(widget->window(), "Properties", QString::fromStdString(e.what()));
  }
}

bool PropertiesMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu) return false;
  auto* widget = static_cast<ControlWidget*>(watched);
  // The click may come in while a frame processes pending events; the menu and the frame are
  // modal and must not hold that frame until they close.
  callOutsideEventProcessing(
      widget, [widget, at = static_cast<QContextMenuEvent*>(event)->globalPos()] {
        QMenu menu;
        QAction* properties = menu.addAction(QString::fromUtf8("Properties…"));
        if (menu.exec(at) == properties) openFrame(widget);
      });
  return true;
}

}  // namespace qthost
