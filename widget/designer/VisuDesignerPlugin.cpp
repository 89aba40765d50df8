// SPDX-License-Identifier: MIT
#include "widget/designer/VisuDesignerPlugin.h"

#include <QIcon>

#include "visualization/VisuWidget.h"

namespace visualization {

// Answers Qt Designer's questions about VisuWidget: the texts for the widget box, the header a
// form includes, the XML a dropped widget starts from, and the widget itself. The answers are
// constants apart from one flag, which initialize() sets and isInitialized() returns.
VisuDesignerPlugin::VisuDesignerPlugin(QObject* parent) : QObject(parent) {}

// Must stay equal to the class attribute in domXml(), because Designer matches the two.
QString VisuDesignerPlugin::name() const {
  return QStringLiteral("visualization::VisuWidget");
}
QString VisuDesignerPlugin::group() const {
  return QStringLiteral("Visualization");
}
QString VisuDesignerPlugin::toolTip() const {
  return QStringLiteral("Sound-level visualizer");
}
QString VisuDesignerPlugin::whatsThis() const {
  return QStringLiteral(
      "Shows how loud the sound server's output plays, as bars, scopes or "
      "rings, in real time.");
}
QString VisuDesignerPlugin::includeFile() const {
  return QStringLiteral("visualization/VisuWidget.h");
}
QIcon VisuDesignerPlugin::icon() const {
  return {};
}
bool VisuDesignerPlugin::isContainer() const {
  return false;
}
QWidget* VisuDesignerPlugin::createWidget(QWidget* parent) {
  return new VisuWidget(parent);
}
bool VisuDesignerPlugin::isInitialized() const {
  return initialized_;
}
void VisuDesignerPlugin::initialize(QDesignerFormEditorInterface*) {
  initialized_ = true;
}
// A dropped widget starts at 100 by 30 pixels under the object name visu.
QString VisuDesignerPlugin::domXml() const {
  return QStringLiteral(
      "<ui language=\"c++\">\n"
      " <widget class=\"visualization::VisuWidget\" name=\"visu\">\n"
      "  <property name=\"geometry\"><rect><x>0</x><y>0</y><width>100</width>"
      "<height>30</height></rect></property>\n"
      " </widget>\n"
      "</ui>\n");
}

}  // namespace visualization
