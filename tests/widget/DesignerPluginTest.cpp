// SPDX-License-Identifier: MIT
// The Qt Designer plugin as Designer loads it: from its file, through QPluginLoader.
#include <gtest/gtest.h>

#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <memory>

namespace {

TEST(DesignerPlugin, LoadsAndMakesTheVisualizerWithItsProperties) {
  QPluginLoader loader(VISU_DESIGNER_PLUGIN_PATH);
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name(), "visualization::VisuWidget");
  EXPECT_EQ(plugin->includeFile(), "visualization/VisuWidget.h");
  EXPECT_FALSE(plugin->isContainer());
  EXPECT_TRUE(plugin->domXml().contains("class=\"visualization::VisuWidget\""));

  QWidget form;
  QWidget* made = plugin->createWidget(&form);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->metaObject()->className(), "visualization::VisuWidget");
  EXPECT_EQ(made->parent(), &form);
  // What Designer's property editor lists and writes.
  EXPECT_EQ(made->property("refreshSpeed").toInt(), 25);
  EXPECT_TRUE(made->setProperty("refreshSpeed", 50));
  EXPECT_EQ(made->property("refreshSpeed").toInt(), 50);
}

}  // namespace
