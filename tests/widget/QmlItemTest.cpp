// SPDX-License-Identifier: MIT
// The QML type from a QML file, as an application loads it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "control/interface/VisuProperties.h"
#include "tests/qt/QtTesting.h"

namespace {

// The root Window carries what C++ reaches by name. The refused property counts errorOccurred
// signals. The functions let a test act from the QML side: push takes the channel count as an
// argument, so one function makes both a valid call and a refused one. pushTone sends 4800 samples
// at 48000 a second, which is 0.1 s or 100 cycles of a 1000 Hz sine.
constexpr const char* kScene = R"(
import QtQuick
import Visualization

Window {
  width: 240; height: 80; visible: true
  property int refused: 0
  Visu {
    id: visu
    objectName: "visu"
    anchors.fill: parent
    visualizationType: Visu.Bar
    backColor: "#004000"
    onErrorOccurred: (message) => refused++
  }
  function refuse() { visu.refreshSpeed = 0 }
  function push(channels) { return visu.pushSamples([0.5, -0.25], channels, 48000) }
  function pushTone() {
    var samples = []
    for (var n = 0; n < 4800; ++n) samples.push(Math.sin(2 * Math.PI * 1000 * n / 48000))
    return visu.pushSamples(samples, 1, 48000)
  }
}
)";

// Loads kScene into a live window. Members are destroyed in reverse order, so the window goes
// first, then the component, then the engine its objects depend on; keep the declaration order.
struct Scene {
  Scene() {
    // Qt Quick takes the graphics API only before the first window exists, so this comes ahead of
    // create().
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    component.setData(kScene, QUrl("qrc:/scene.qml"));
    // create() hands its object to the caller, hence the unique_ptr. On a QML error it returns
    // null, so each test asserts on window first and prints the component's errorString.
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
  }
  QQmlEngine engine;
  QQmlComponent component{&engine};
  std::unique_ptr<QQuickWindow> window;
};

TEST(QmlItem, DrawsFramesRoundTripsItsPropertiesAndRaisesClicksAsTheWidgetDoes) {
  Scene scene;
  ASSERT_NE(scene.window, nullptr) << scene.component.errorString().toStdString();
  auto* visu = scene.window->findChild<QQuickItem*>("visu");
  ASSERT_NE(visu, nullptr);

  // The same property names as the widget, from the control's table.
  for (const VisuPropertyInfo& info : kVisuProperties) {
    // QQuickItem already has a property called enabled, so the table's Enabled appears here as
    // visuEnabled. Other names only get a lower-case first letter, as QML requires of property
    // names.
    std::string name = info.name == "Enabled" ? "visuEnabled" : std::string(info.name);
    // The cast matters because tolower is undefined for negative char values.
    name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    const int index = visu->metaObject()->indexOfProperty(name.c_str());
    ASSERT_GE(index, 0) << name;
    // Without a notify signal a QML binding to the property would not update.
    EXPECT_TRUE(visu->metaObject()->property(index).hasNotifySignal()) << name;
  }

  EXPECT_EQ(visu->property("visualizationType").toInt(), 2);  // Visu.Bar from QML
  EXPECT_EQ(visu->property("backColor").value<QColor>(), QColor(0, 0x40, 0));
  // The item is known here only as a QQuickItem, so its own signals are named by string instead of
  // by member pointer.
  QSignalSpy lineColor(visu, SIGNAL(lineColorChanged()));
  ASSERT_TRUE(visu->setProperty("lineColor", QColor(1, 2, 3)));
  EXPECT_EQ(visu->property("lineColor").value<QColor>(), QColor(1, 2, 3));
  EXPECT_EQ(lineColor.size(), 1);

  // refuse() writes a refreshSpeed of 0. The item must report that once through errorOccurred and
  // keep the 25 it had.
  QMetaObject::invokeMethod(scene.window.get(), "refuse");
  EXPECT_EQ(scene.window->property("refused").toInt(), 1);
  EXPECT_EQ(visu->property("refreshSpeed").toInt(), 25);

  QSignalSpy fps(visu, SIGNAL(framesPerSecond(int)));
  ASSERT_TRUE(qttest::waitUntil([&] { return fps.size() >= 1; }));
  EXPECT_GT(fps[0][0].toInt(), 0);
  QImage frame;
  QMetaObject::invokeMethod(visu, "frame", Q_RETURN_ARG(QImage, frame));
  // The item fills its 240 by 80 window, so the control's frame has the window's size.
  EXPECT_EQ(frame.size(), QSize(240, 80));
  // The window shows what the control drew.
  const QImage shown = scene.window->grabWindow();
  ASSERT_FALSE(shown.isNull());
  int background = 0;
  // Setting the alpha bits first makes the comparison one of colour only, since qRgb gives an
  // opaque value. Each match adds 1.
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      background += (shown.pixel(x, y) | 0xFF000000u) == qRgb(0, 0x40, 0);
  EXPECT_GT(background, 0);

  QSignalSpy clicked(visu, SIGNAL(clicked()));
  QSignalSpy doubleClicked(visu, SIGNAL(doubleClicked()));
  // The middle of the 240 by 80 window. The count of clicks is checked before the double click
  // follows, so whatever clicks that one adds do not matter.
  QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, QPoint(120, 40));
  EXPECT_EQ(clicked.size(), 1);
  QTest::mouseDClick(scene.window.get(), Qt::LeftButton, {}, QPoint(120, 40));
  EXPECT_EQ(doubleClicked.size(), 1);
}

// Every name of the control's enumerations reads in QML as Visu.Name, with its published value.
TEST(QmlItem, KnowsEveryEnumerationValueByTheControlsName) {
  struct Value {
    const char* name;
    int value;
  };
  // The .def file is expanded into this table: each VISU_ENUM_VALUE entry becomes its name as a
  // string beside its value, so a new entry there is tested without a change here.
  static constexpr Value kValues[] = {
#define VISU_ENUM_VALUE(E, Name, Value) {#Name, Value},
#include "control/interface/VisuInterface.def"
  };
  QString values;
  // The list ends in a comma, which a JavaScript array literal allows without adding an element,
  // so the sizes compared below agree.
  for (const Value& v : kValues) values += QStringLiteral("Visu.%1, ").arg(v.name);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      QStringLiteral("import QtQml\nimport Visualization\nQtObject { property var values: [%1] }")
          .arg(values)
          .toUtf8(),
      QUrl("qrc:/values.qml"));
  std::unique_ptr<QObject> object(component.create());
  ASSERT_NE(object, nullptr) << component.errorString().toStdString();
  const QVariantList read = object->property("values").toList();
  ASSERT_EQ(read.size(), qsizetype(std::size(kValues)));
  for (std::size_t i = 0; i < std::size(kValues); ++i)
    EXPECT_EQ(read[qsizetype(i)].toInt(), kValues[i].value) << kValues[i].name;
}

TEST(QmlItem, TakesASourceAndPushedSamplesFromQml) {
  Scene scene;
  ASSERT_NE(scene.window, nullptr) << scene.component.errorString().toStdString();
  auto* visu = scene.window->findChild<QQuickItem*>("visu");
  ASSERT_NE(visu, nullptr);
  QSignalSpy source(visu, SIGNAL(sourceChanged()));
  ASSERT_TRUE(visu->setProperty("source", QStringLiteral("pushed")));
  EXPECT_EQ(visu->property("source").toString(), "pushed");
  EXPECT_EQ(source.size(), 1);
  QVariant taken;
  // Functions written in QML without type annotations take and return QVariant, so the arguments
  // and the result are wrapped in it.
  QMetaObject::invokeMethod(scene.window.get(), "push", Q_RETURN_ARG(QVariant, taken),
                            Q_ARG(QVariant, 2));
  EXPECT_TRUE(taken.toBool());
  // Compared as a difference, so that errors reported earlier in the scene do not count. Zero
  // channels must both return false and raise exactly one error.
  const int refusedBefore = scene.window->property("refused").toInt();
  QMetaObject::invokeMethod(scene.window.get(), "push", Q_RETURN_ARG(QVariant, taken),
                            Q_ARG(QVariant, 0));
  EXPECT_FALSE(taken.toBool());
  EXPECT_EQ(scene.window->property("refused").toInt(), refusedBefore + 1);
}

// Pixels of the frame that are not the scene's background.
int litPixels(QQuickItem* visu) {
  QImage frame;
  // The meta-object call reaches frame() without the item's C++ header; on the same thread it runs
  // directly, so the image is filled in when it returns.
  QMetaObject::invokeMethod(visu, "frame", Q_RETURN_ARG(QImage, frame));
  int lit = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) lit += frame.pixel(x, y) != qRgb(0, 0x40, 0);
  return lit;
}

TEST(QmlItem, DrawsTheSpectrumOfSamplesPushedFromQml) {
  Scene scene;
  ASSERT_NE(scene.window, nullptr) << scene.component.errorString().toStdString();
  auto* visu = scene.window->findChild<QQuickItem*>("visu");
  ASSERT_NE(visu, nullptr);
  QSignalSpy bands(visu, SIGNAL(bandsChanged()));
  ASSERT_TRUE(visu->setProperty("source", QStringLiteral("pushed")));
  // With peaks off, no peak marker adds to the lit pixels that are compared below.
  ASSERT_TRUE(visu->setProperty("peaksON", false));
  ASSERT_TRUE(visu->setProperty("bands", QStringLiteral("spectrum")));
  EXPECT_EQ(visu->property("bands").toString(), "spectrum");
  EXPECT_EQ(bands.size(), 1);
  // Silence: no bars, where the rule would draw tall ones.
  QSignalSpy drawn(visu, SIGNAL(frameDrawn()));
  // Frames drawn after the properties were set, so the baseline count shows the spectrum of
  // silence and not an earlier picture.
  ASSERT_TRUE(qttest::waitUntil([&] { return drawn.size() >= 6; }));
  const int silent = litPixels(visu);
  QVariant taken;
  QMetaObject::invokeMethod(scene.window.get(), "pushTone", Q_RETURN_ARG(QVariant, taken));
  EXPECT_TRUE(taken.toBool());
  // Checked repeatedly, since the bars need a later frame to show the tone. The margin of 40
  // pixels is relative to the silent count, so anything lit in silence does not pass for a bar.
  EXPECT_TRUE(qttest::waitUntil([&] { return litPixels(visu) > silent + 40; }))
      << silent << " " << litPixels(visu);
}

// Covers the defaults and the change signal as QML sees them; it does not wait for the item to
// fall asleep.
TEST(QmlItem, SleepsWhenIdleUnlessToldNot) {
  Scene scene;
  ASSERT_NE(scene.window, nullptr) << scene.component.errorString().toStdString();
  auto* visu = scene.window->findChild<QQuickItem*>("visu");
  ASSERT_NE(visu, nullptr);
  EXPECT_TRUE(visu->property("sleepWhenIdle").toBool());
  EXPECT_FALSE(visu->property("asleep").toBool());
  QSignalSpy changed(visu, SIGNAL(sleepWhenIdleChanged()));
  ASSERT_TRUE(visu->setProperty("sleepWhenIdle", false));
  EXPECT_FALSE(visu->property("sleepWhenIdle").toBool());
  EXPECT_EQ(changed.size(), 1);
}

}  // namespace
