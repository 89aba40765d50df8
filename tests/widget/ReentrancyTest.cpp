// SPDX-License-Identifier: MIT
// Slots that act on the visualizer from inside its own signals, for the widget and the QML item:
// every signal, each action a program takes, and the front afterwards as the action left it.
// Run under the sanitizers, a slot that frees what the signal's caller still uses fails here.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using qttest::waitUntil;
namespace vz = visualization;

// Calls its action once, the first time any connected signal arrives.
class OneShot : public QObject {
  Q_OBJECT

 public:
  std::function<void()> action;
  bool fired = false;

 public slots:
  void fire() {
    if (fired) return;
    // Set before the action runs, because the action may raise the same signal again: setting the
    // sink from inside sinkChanged would otherwise call fire() without end.
    fired = true;
    action();
  }
};

// A front as the table drives it: the widget, or the QML item in its window.
class Front {
 public:
  virtual ~Front() = default;
  virtual QObject* object() const = 0;  // null once destroyed
  virtual void click() = 0;
  virtual void doubleClick() = 0;
  virtual void hide() = 0;
  virtual void reparent() = 0;
  virtual bool hidden() const = 0;
  virtual bool reparented() const = 0;
  virtual bool load(const QString& file) = 0;
  virtual bool save(const QString& file) = 0;

  // Goes through object(), so it must not be called once the front's object is destroyed. The
  // result of setProperty is dropped; the test reads the value back instead.
  void set(const char* name, const QVariant& value) { object()->setProperty(name, value); }
  QVariant get(const char* name) const { return object()->property(name); }
};

class WidgetFront final : public Front {
 public:
  WidgetFront() : widget_(new vz::VisuWidget(&window_)) {
    window_.resize(320, 120);
    widget_->resize(300, 100);
    window_.show();
    other_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // The QPointer is null if the DeleteLater action already destroyed the widget, and deleting null
  // does nothing. Otherwise the widget leaves its parent here, before the two windows are
  // destroyed.
  ~WidgetFront() override { delete widget_.data(); }
  QObject* object() const override { return widget_; }
  void click() override { QTest::mouseClick(control(), Qt::LeftButton); }
  void doubleClick() override { QTest::mouseDClick(control(), Qt::LeftButton); }
  void hide() override { widget_->hide(); }
  void reparent() override {
    widget_->setParent(&other_);
    // Qt hides a widget when its parent changes, so without this it would draw none of the frames
    // the test waits for afterwards.
    widget_->show();
  }
  // isHidden() is about the widget itself, so the state of its parent window does not affect the
  // answer.
  bool hidden() const override { return widget_->isHidden(); }
  bool reparented() const override { return widget_->parentWidget() == &other_; }
  bool load(const QString& file) override { return widget_->loadProperties(file); }
  bool save(const QString& file) override { return widget_->saveProperties(file); }

 private:
  // Clicks go to the child widget, not to the outer one. It is looked up on each call, since a
  // change of sink gives the widget a new control.
  QWidget* control() const { return widget_->findChild<QWidget*>(); }
  QWidget window_, other_;
  QPointer<vz::VisuWidget> widget_;
};

// The item called other covers the lower half, from y 120 to 240, so the Visu stays inside the
// window after it is moved there.
constexpr const char* kScene = R"(
import QtQuick
import Visualization

Window {
  width: 320; height: 240; visible: true
  Item { objectName: "other"; y: 120; width: 320; height: 120 }
  Visu { objectName: "visu"; width: 300; height: 100 }
}
)";

class ItemFront final : public Front {
 public:
  ItemFront() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    component_.setData(kScene, QUrl("qrc:/reentrancy.qml"));
    window_.reset(qobject_cast<QQuickWindow*>(component_.create()));
    EXPECT_NE(window_, nullptr) << component_.errorString().toStdString();
    // A constructor cannot use ASSERT, so on failure it stops here with item_ null; the test then
    // ends at its check of object().
    if (!window_) return;
    item_ = window_->findChild<QQuickItem*>("visu");
    other_ = window_->findChild<QQuickItem*>("other");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  QObject* object() const override { return item_; }
  void click() override { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre()); }
  void doubleClick() override { QTest::mouseDClick(window_.get(), Qt::LeftButton, {}, centre()); }
  void hide() override { item_->setVisible(false); }
  void reparent() override { item_->setParentItem(other_); }
  // isVisible() also turns false when a parent item is hidden; here only the item itself is ever
  // hidden.
  bool hidden() const override { return !item_->isVisible(); }
  bool reparented() const override { return item_->parentItem() == other_; }
  bool load(const QString& file) override {
    // Stays false if the call cannot be made, so a missing method reads as a failed load.
    bool ok = false;
    QMetaObject::invokeMethod(item_, "loadProperties", Q_RETURN_ARG(bool, ok), Q_ARG(QString, file),
                              Q_ARG(QString, QStringLiteral("Visu1")));
    return ok;
  }
  bool save(const QString& file) override {
    bool ok = false;
    // Saved under the same second argument that load() passes, so that load() finds what was
    // written here.
    QMetaObject::invokeMethod(item_, "saveProperties", Q_RETURN_ARG(bool, ok), Q_ARG(QString, file),
                              Q_ARG(QString, QStringLiteral("Visu1")));
    return ok;
  }

 private:
  // The middle of the 300 by 100 item in window coordinates: (150, 50) at first, and (150, 170)
  // once it is a child of the item at y 120.
  QPoint centre() const { return item_->mapToScene(QPointF(150, 50)).toPoint(); }
  QQmlEngine engine_;
  QQmlComponent component_{&engine_};
  // Declared after the engine and the component so that it is destroyed before them. It owns the
  // items, which the QPointers only watch.
  std::unique_ptr<QQuickWindow> window_;
  QPointer<QQuickItem> item_;
  QPointer<QQuickItem> other_;
};

enum class Kind { Widget, Item };
// nameOf() uses these values as indices into its list of names, so both must keep the same order.
enum class Action { SetSink, LoadProperties, Setter, DeleteLater, Hide, Reparent };

struct Row {
  Kind kind;
  const char* signal;  // as SIGNAL() spells it, without the leading code
  Action action;
};

// Test names may hold only letters, digits and underscores, so the signature is cut at its
// bracket: framesPerSecond(int) with Hide on a widget becomes Widget_framesPerSecond_Hide.
std::string nameOf(const ::testing::TestParamInfo<Row>& info) {
  static const char* const actions[] = {"SetSink",     "LoadProperties", "Setter",
                                        "DeleteLater", "Hide",           "Reparent"};
  std::string signal = info.param.signal;
  signal = signal.substr(0, signal.find('('));
  return std::string(info.param.kind == Kind::Widget ? "Widget_" : "Item_") + signal + "_" +
         actions[int(info.param.action)];
}

class Reentrancy : public ::testing::TestWithParam<Row> {};

// Each row connects one signal to a OneShot, provokes the signal, lets the slot act while the
// signal is still being delivered, then checks that the action took effect and the front still
// works.
TEST_P(Reentrancy, ASlotMayActOnTheFrontFromInsideItsSignal) {
  const Row row = GetParam();
  std::unique_ptr<Front> front;
  if (row.kind == Kind::Widget)
    front = std::make_unique<WidgetFront>();
  else
    front = std::make_unique<ItemFront>();
  ASSERT_NE(front->object(), nullptr);
  // Becomes null when the object is destroyed, which is how the DeleteLater rows see that it is
  // gone.
  QPointer<QObject> object = front->object();

  // A file to load that differs from what the front holds.
  QTemporaryDir dir;
  const QString file = dir.filePath("visu.bag");
  // Three types keep the outcomes apart: the file holds Curve, the front is left at Bar, and the
  // Setter action picks Sonar. Curve afterwards can therefore only come from the load.
  front->set("visualizationType", int(vz::VisualizationType::Curve));
  ASSERT_TRUE(front->save(file));
  front->set("visualizationType", int(vz::VisualizationType::Bar));

  // Declared after front and so destroyed before it, which drops the connection before the front
  // is torn down.
  OneShot slot;
  slot.action = [&] {
    switch (row.action) {
      case Action::SetSink:
        front->set("sink", QStringLiteral("elsewhere"));
        return;
      case Action::LoadProperties:
        front->load(file);
        return;
      case Action::Setter:
        front->set("visualizationType", int(vz::VisualizationType::Sonar));
        return;
      case Action::DeleteLater:
        // The object is destroyed later from the event loop, not inside the slot.
        object->deleteLater();
        return;
      case Action::Hide:
        front->hide();
        return;
      case Action::Reparent:
        front->reparent();
        return;
    }
  };
  const QMetaObject* meta = object->metaObject();
  // The lookup matches the normalized signature exactly, parameter types included, so a misspelt
  // row fails here instead of waiting in vain.
  const int index = meta->indexOfSignal(row.signal);
  ASSERT_GE(index, 0) << row.signal;
  // The signal is known only at run time, so the connection is made between QMetaMethods. That
  // needs fire() to be a slot declared to moc.
  ASSERT_TRUE(
      QObject::connect(object, meta->method(index), &slot,
                       slot.metaObject()->method(slot.metaObject()->indexOfSlot("fire()"))));

  // Provokes the signal. frameDrawn and framesPerSecond have no branch, because a running front
  // raises them by itself.
  const std::string signal = row.signal;
  if (signal == "clicked()")
    front->click();
  else if (signal == "doubleClicked()")
    front->doubleClick();
  else if (signal == "backColorChanged()")
    front->set("backColor", QColor(0, 0x40, 0));
  else if (signal == "bandsChanged()")
    front->set("bands", QStringLiteral("spectrum"));
  else if (signal == "errorOccurred(QString)" || signal == "sinkChanged()")
    front->set("sink", QStringLiteral("somewhere"));  // the new control finds no server
  ASSERT_TRUE(waitUntil([&] { return slot.fired; }, 3000)) << row.signal;

  // These rows end here, since everything below uses the object.
  if (row.action == Action::DeleteLater) {
    EXPECT_TRUE(waitUntil([&] { return object.isNull(); }));
    return;
  }
  ASSERT_FALSE(object.isNull());
  switch (row.action) {
    case Action::SetSink:
      // In the sinkChanged rows the slot sets this value from inside the change to somewhere, so
      // the inner, later value has to survive when the outer call finishes.
      EXPECT_EQ(front->get("sink").toString(), "elsewhere");
      break;
    case Action::LoadProperties:
      EXPECT_EQ(front->get("visualizationType").toInt(), int(vz::VisualizationType::Curve));
      break;
    case Action::Setter:
      EXPECT_EQ(front->get("visualizationType").toInt(), int(vz::VisualizationType::Sonar));
      break;
    case Action::Hide:
      EXPECT_TRUE(front->hidden());
      break;
    case Action::Reparent:
      EXPECT_TRUE(front->reparented());
      break;
    case Action::DeleteLater:
      break;
  }
  // Still whole: it goes on drawing, and ends cleanly with the test.
  if (row.action != Action::Hide) {
    // The spy starts after the action, so both frames are new ones. A hidden front is left out, as
    // it is not expected to draw.
    QSignalSpy drawn(object.data(), SIGNAL(frameDrawn()));
    EXPECT_TRUE(waitUntil([&] { return drawn.size() >= 2; }));
  }
  // Runs the event loop a little longer, so work still queued by the action happens while the
  // front exists.
  QTest::qWait(30);
}

// Every combination is run: 2 fronts, 8 signals and 6 actions make 96 rows. The signatures must be
// spelt as moc normalizes them, because the test looks them up as they stand.
std::vector<Row> rows() {
  const char* const kSignals[] = {"backColorChanged()",     "sinkChanged()",        "clicked()",
                                  "doubleClicked()",        "framesPerSecond(int)", "frameDrawn()",
                                  "errorOccurred(QString)", "bandsChanged()"};
  std::vector<Row> out;
  for (Kind kind : {Kind::Widget, Kind::Item})
    for (const char* signal : kSignals)
      for (Action action : {Action::SetSink, Action::LoadProperties, Action::Setter,
                            Action::DeleteLater, Action::Hide, Action::Reparent})
        out.push_back({kind, signal, action});
  return out;
}

INSTANTIATE_TEST_SUITE_P(SignalTimesAction, Reentrancy, ::testing::ValuesIn(rows()), nameOf);

}  // namespace

#include "ReentrancyTest.moc"
