// SPDX-License-Identifier: MIT
// A Qt Designer form with the visualizer on it, every enumeration set: uic's code for it
// compiles (this file includes it), and the widget shows what the form says.
#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QWidget>

#include "ui_EveryEnumeration.h"  // uic's code for forms/EveryEnumeration.ui
#include "visualization/VisuWidget.h"

namespace {

using visualization::VisuWidget;

TEST(DesignerForm, EveryEnumerationTheFormSetsReachesTheWidget) {
  QWidget form;
  Ui::EveryEnumeration ui;
  ui.setupUi(&form);
  VisuWidget& visu = *ui.visu;
  EXPECT_EQ(visu.visualizationType(), VisuWidget::Sonar);
  EXPECT_EQ(visu.refreshType(), VisuWidget::WaveVolumeRefresh);
  EXPECT_EQ(visu.colorDrawType(), VisuWidget::RealFire);
  EXPECT_EQ(visu.backgroundType(), VisuWidget::GradientBackground);
  EXPECT_EQ(visu.graficStyle(), VisuWidget::Custom);
  EXPECT_EQ(visu.backgroundGradientType(), VisuWidget::HorizonatalGradient);
  EXPECT_EQ(visu.backColor(), QColor(0, 64, 0));
}

// Designer names an enumeration's value by the enumeration's scope and the key, and uic copies
// that into the code: the scope is the widget's class, and the values are plain, not scoped.
TEST(DesignerForm, EveryEnumerationIsNamedInTheWidgetsClass) {
  const QMetaObject& meta = VisuWidget::staticMetaObject;
  int enumerations = 0;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (!property.isEnumType()) continue;
    SCOPED_TRACE(property.name());
    ++enumerations;
    const QMetaEnum e = property.enumerator();
    EXPECT_STREQ(e.scope(), "visualization::VisuWidget");
    EXPECT_FALSE(e.isScoped());
    EXPECT_EQ(QMetaType(property.metaType()).sizeOf(), 4);
  }
  EXPECT_EQ(enumerations, 6);
}

}  // namespace
