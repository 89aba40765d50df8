// SPDX-License-Identifier: MIT
// The control from the registered library, embedded in the widget and running in real time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>

#include "platform/host/ComponentLoader.h"
#include "platform/host/PropertyBag.h"
#include "platform/mixer/ScriptedMixerDevice.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/OutsideEventProcessing.h"
#include "platform/qt/PropertiesMenu.h"
#include "platform/qt/PropertyFrame.h"
#include "tests/qt/QtTesting.h"
#include "tests/unit/AllocationCounter.h"

namespace {

using qthost::ControlWidget;
using qttest::waitUntil;

class EmbeddedControl : public ::testing::Test {
 protected:
  EmbeddedControl() { device->setReading(16384); }

  std::unique_ptr<ControlWidget> makeWidget(host::PropertyBag* bag = nullptr) {
    auto widget = std::make_unique<ControlWidget>();
    widget->site().setMessageBoxHandler(
        [this](std::string_view text) { messages.emplace_back(text); });
    widget->connect(&events);
    widget->createControl("Visualization.Visu", bag);
    return widget;
  }
  // Waits for `count` more FramesPerSecond events and returns them.
  std::vector<int> nextReports(std::size_t count) {
    const std::size_t start = events.framesPerSecond().size();
    EXPECT_TRUE(waitUntil([&] { return events.framesPerSecond().size() >= start + count; }));
    const std::vector<int> all = events.framesPerSecond();
    return {all.begin() + std::ptrdiff_t(std::min(start, all.size())), all.end()};
  }
  static QImage shown(ControlWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static int pixelsOfColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
  }

  std::shared_ptr<mixer::ScriptedMixerDevice> device = mixer::ScriptedMixerDevice::create();
  mixer::ScopedMixerDevice installed{0, device};
  std::vector<std::string> messages;
  qttest::EventRecorder events;
};

TEST_F(EmbeddedControl, TheFrameCycleRunsInRealTimeAndReportsOnceASecond) {
  auto widget = makeWidget();
  QSignalSpy reported(widget.get(), &ControlWidget::framesPerSecond);
  widget->show();
  const std::vector<int> reports = nextReports(2);
  ASSERT_EQ(reports.size(), 2u);
  for (int fps : reports) EXPECT_GT(fps, 0);
  ASSERT_GE(reported.size(), 2);
  EXPECT_EQ(reported[0][0].toInt(), reports[0]);
  EXPECT_GT(device->reads(), 0);  // the level is polled too
  EXPECT_TRUE(messages.empty());
}

TEST_F(EmbeddedControl, HidingStopsTheFramesAndShowingStartsThemAgain) {
  auto widget = makeWidget();
  widget->show();
  ASSERT_GT(nextReports(1).at(0), 0);

  widget->hide();
  // The first report after hiding may still count frames drawn before it.
  const std::vector<int> hidden = nextReports(2);
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[1], 0);
  const int readsWhileHidden = device->reads();

  widget->show();
  const std::vector<int> again = nextReports(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_GT(again[1], 0);
  EXPECT_GT(device->reads(), readsWhileHidden);
}

TEST_F(EmbeddedControl, AClickRaisesClickAndADoubleClickRaisesDoubleClick) {
  auto widget = makeWidget();
  QSignalSpy clicked(widget.get(), &ControlWidget::clicked);
  QSignalSpy doubleClicked(widget.get(), &ControlWidget::doubleClicked);
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));

  QTest::mouseClick(widget.get(), Qt::LeftButton);
  EXPECT_EQ(events.inputEvents(), (std::vector<int>{kDispidClick}));
  QTest::mouseDClick(widget.get(), Qt::LeftButton);
  QTest::mouseRelease(widget.get(), Qt::LeftButton);  // the end of the double click
  EXPECT_EQ(events.inputEvents(), (std::vector<int>{kDispidClick, kDispidDoubleClick}));

  // Neither another button nor a press released outside the widget is a click.
  QTest::mouseClick(widget.get(), Qt::RightButton);
  QTest::mouseDClick(widget.get(), Qt::RightButton);
  QTest::mousePress(widget.get(), Qt::LeftButton);
  QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(widget->width() + 5, 1));
  EXPECT_EQ(events.inputEvents(), (std::vector<int>{kDispidClick, kDispidDoubleClick}));
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_EQ(doubleClicked.size(), 1);
}

TEST_F(EmbeddedControl, TheWidgetShowsTheControlsPicture) {
  auto widget = makeWidget();
  widget->show();
  const QRgb navy = qRgb(0, 0, 0x80), black = qRgb(0, 0, 0);
  // The default background with bars over it.
  ASSERT_TRUE(waitUntil([&] {
    const QImage image = shown(*widget);
    return pixelsOfColour(image, navy) > 0 &&
           pixelsOfColour(image, navy) < image.width() * image.height();
  }));
  const QImage image = shown(*widget);
  ASSERT_NE(widget->site().visibleSurface(), nullptr);
  EXPECT_EQ(image, widget->site().visibleSurface()->qimage().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(image.size(), widget->size());

  // The yellow style's black background replaces it.
  widget->dispatch().putByName("GraficStyle", host::Variant(std::int32_t(2)));
  ASSERT_TRUE(waitUntil([&] {
    const QImage yellow = shown(*widget);
    return pixelsOfColour(yellow, black) > 0 && pixelsOfColour(yellow, navy) == 0;
  }));
  EXPECT_EQ(shown(*widget),
            widget->site().visibleSurface()->qimage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(EmbeddedControl, AMixerThatFailsIsToldInAMessageBoxAndTheFramesStillRun) {
  struct Case {
    const char* name;
    void (mixer::ScriptedMixerDevice::*fault)(bool);
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no mixer", &mixer::ScriptedMixerDevice::setFailOpen, {"Couldn't open the mixer."}},
      {"no meter", &mixer::ScriptedMixerDevice::setNoPeakMeter, {"Couldn't get waveout meter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = mixer::ScriptedMixerDevice::create();
    mixer::ScopedMixerDevice faulty(0, device);
    ((*device).*c.fault)(true);
    messages.clear();
    auto widget = makeWidget();
    EXPECT_EQ(messages, c.messages);
    widget->show();
    EXPECT_GT(nextReports(1).at(0), 0);
  }
}

TEST_F(EmbeddedControl, AResizeBelowTheSmallestSizeSnapsTheControl) {
  auto widget = makeWidget();
  widget->show();
  qthost::QtControlSite& site = widget->site();
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{500, 100}, Case{500, 600}, Case{2000, 100}, Case{3000, 900}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    widget->resize(site.pixelsOf(c.width), site.pixelsOf(c.height));
    const int width = std::max(1000, site.twipsOf(site.pixelsOf(c.width)));
    const int height = std::max(250, site.twipsOf(site.pixelsOf(c.height)));
    EXPECT_EQ(site.extentWidth(), width);
    EXPECT_EQ(site.extentHeight(), height);
    EXPECT_EQ(widget->size(), QSize(site.pixelsOf(width), site.pixelsOf(height)));
    // The control laid its surface out over the whole of it.
    EXPECT_EQ(site.visibleSurface()->qimage().size(), widget->size());
  }

  // A host's placement keeps its twips exactly.
  widget->setPlacementTwips(1900, 250, 1500, 500);
  EXPECT_EQ(site.extentWidth(), 1500);
  EXPECT_EQ(site.extentHeight(), 500);
  EXPECT_EQ(widget->size(), QSize(site.pixelsOf(1500), site.pixelsOf(500)));
  EXPECT_EQ(site.visibleSurface()->qimage().size(), widget->size());
}

TEST_F(EmbeddedControl, AControlAHostMadeReadsItsBagAndTerminatesWhenTheWidgetGoes) {
  host::MemoryPropertyBag bag{{"backcolor", host::Variant(std::int32_t(0x0000FF))}};
  auto widget = std::make_unique<ControlWidget>();
  widget->embed(host::createControl("Visualization.Visu", widget->site()), &bag);
  widget->show();
  EXPECT_EQ(widget->dispatch().getByName("BackColor"), host::Variant(std::int32_t(0x0000FF)));
  EXPECT_TRUE(waitUntil([&] { return pixelsOfColour(shown(*widget), qRgb(0xFF, 0, 0)) > 0; }));
  EXPECT_EQ(device->liveConnections(), 1);

  widget.reset();
  EXPECT_EQ(device->liveConnections(), 0);  // Terminate released the level source
}

// A control that writes down the lifecycle events its host raises.
class LoggingControl final : public host::ControlObject,
                             public host::ControlEvents,
                             public host::DispatchObject {
 public:
  LoggingControl(qthost::QtControlSite& site, std::vector<std::string>& log)
      : site_(site), log_(log) {}

  host::ControlEvents& events() override { return *this; }
  host::DispatchObject& dispatch() override { return *this; }
  void* queryInterface(std::string_view) override { return nullptr; }
  void release() override { log_.push_back("release"); }

  void Initialize() override { log_.push_back("Initialize"); }
  void InitProperties() override { log_.push_back("InitProperties"); }
  void ReadProperties(host::PropertyBag&) override { log_.push_back("ReadProperties"); }
  void WriteProperties(host::PropertyBag&) override { log_.push_back("WriteProperties"); }
  void Resize() override {
    log_.push_back("Resize " + std::to_string(site_.extentWidth()) + "x" +
                   std::to_string(site_.extentHeight()));
  }
  void Show() override { log_.push_back("Show"); }
  void Hide() override { log_.push_back("Hide"); }
  void Terminate() override { log_.push_back("Terminate"); }
  void Click() override { log_.push_back("Click"); }
  void DoubleClick() override { log_.push_back("DoubleClick"); }

  std::int32_t idOfName(std::string_view) const override { return 0; }
  host::Variant get(std::int32_t) const override { return {}; }
  void put(std::int32_t, const host::Variant&) override {}
  void putRef(std::int32_t, const host::Variant&) override {}

 private:
  qthost::QtControlSite& site_;
  std::vector<std::string>& log_;
};

TEST(ControlWidget, RaisesTheLifecycleEventsInTheHostsOrder) {
  for (const bool fromBag : {false, true}) {
    SCOPED_TRACE(fromBag ? "from a bag" : "new");
    std::vector<std::string> log;
    host::MemoryPropertyBag bag;
    std::string resized;
    {
      // The control outlives the widget, which ends it.
      std::optional<LoggingControl> control;
      ControlWidget widget;
      control.emplace(widget.site(), log);
      widget.embed(std::make_unique<host::ControlInstance>(nullptr, &*control),
                   fromBag ? &bag : nullptr);
      widget.show();
      const qthost::QtControlSite& site = widget.site();
      widget.resize(site.pixelsOf(3000), site.pixelsOf(900));
      resized = "Resize " + std::to_string(site.twipsOf(site.pixelsOf(3000))) + "x" +
                std::to_string(site.twipsOf(site.pixelsOf(900)));
      widget.hide();
    }
    const std::vector<std::string> expected = {
        "Initialize",      fromBag ? "ReadProperties" : "InitProperties",
        "Resize 1500x450", "Show",
        resized,           "Hide",
        "Terminate",       "release"};
    EXPECT_EQ(log, expected);
  }
}

TEST_F(EmbeddedControl, ErrorsCreatingTheControlReachTheCallerWithTheirMessage) {
  ControlWidget widget;
  try {
    widget.createControl("Visualization.Nothing");
    ADD_FAILURE() << "no error";
  } catch (const host::ComponentError& e) {
    EXPECT_NE(std::string(e.what()).find("No control is registered as \"Visualization.Nothing\""),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(widget.hasControl());
  EXPECT_THROW(widget.dispatch(), std::logic_error);
  EXPECT_THROW(ControlWidget("Visualization.Nothing"), host::ComponentError);
}

}  // namespace

namespace {

// A right click that the control's own frame processes opens the menu and the property frame
// after that frame, so the frames go on while the property frame is open.
TEST_F(EmbeddedControl, ThePropertyFrameOpenedFromInsideAFrameLetsTheFramesRun) {
  auto widget = makeWidget();
  qthost::PropertiesMenu::install(widget.get());
  widget->show();
  ASSERT_EQ(nextReports(1).size(), 1u);

  // A due timer runs inside the frame's pending-event processing: the click comes in there.
  bool clicked = false;
  QTimer rightClick;
  QObject::connect(&rightClick, &QTimer::timeout, [&] {
    if (clicked || !qthost::insideEventProcessing()) return;
    clicked = true;
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget.get(), &event);
  });
  rightClick.start(0);

  // Chooses "Properties…" in the menu, then keeps the frame open for two reports (the second
  // counts a whole second with the frame open), or closes it at a deadline.
  bool menuSeen = false, closed = false;
  std::size_t reportsAtOpen = 0;
  std::vector<int> whileOpen;
  QElapsedTimer open;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menuSeen = true;
      menu->setActiveAction(menu->actions().front());
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    auto* frame = dynamic_cast<qthost::PropertyFrame*>(QApplication::activeModalWidget());
    if (!frame) return;
    if (!open.isValid()) {
      open.start();
      reportsAtOpen = events.framesPerSecond().size();
    }
    const std::vector<int> all = events.framesPerSecond();
    if (all.size() >= reportsAtOpen + 2 || open.elapsed() > qttest::kDeadlineMs / 2) {
      whileOpen.assign(all.begin() + std::ptrdiff_t(reportsAtOpen), all.end());
      frame->reject();
      closed = true;
    }
  });
  user.start(10);

  EXPECT_TRUE(waitUntil([&] { return closed; }));
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(menuSeen);
  ASSERT_EQ(whileOpen.size(), 2u);
  EXPECT_GT(whileOpen[1], 0);
}

}  // namespace

namespace {

// Counts the paints a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// While the level stands still the picture settles and the frames run on without a single
// repaint; when the level moves, the widget repaints again.
TEST_F(EmbeddedControl, FramesThatChangeNoPixelRepaintNothing) {
  auto widget = makeWidget();
  // Without the peak markers, which keep falling and jumping back however steady the level.
  widget->dispatch().putByName("PeaksON", host::Variant::boolean(host::False));
  PaintCounter counter;
  widget->installEventFilter(&counter);
  widget->show();
  int changes = 0;
  QObject::connect(&widget->site(), &qthost::QtControlSite::visiblePixelsChanged,
                   [&] { ++changes; });
  // Settled: half a second of frames without a change (the peak markers fall first).
  QElapsedTimer still;
  still.start();
  int changesSeen = changes;
  EXPECT_TRUE(waitUntil([&] {
    if (changes != changesSeen) changesSeen = changes, still.restart();
    return still.elapsed() >= 500;
  }));
  const int paints = counter.paints;
  const std::vector<int> reports = nextReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_GT(reports[0], 0);  // frames ran
  EXPECT_EQ(counter.paints, paints);

  device->setReading(32767);
  EXPECT_TRUE(waitUntil([&] { return counter.paints > paints; }));
  EXPECT_EQ(shown(*widget),
            widget->site().visibleSurface()->qimage().convertToFormat(QImage::Format_RGB32));
}

// A frame paints what it changed at once, before the events it lets the host process: an event
// posted as the frame ends its drawing comes after the paint, where a queued update would come
// after the event. A run of property changes outside a frame paints nothing at once: the paint
// comes later, once for the lot.
TEST_F(EmbeddedControl, AFramePaintsItsChangeAtOnceAndPropertyChangesLeaveItToTheQueue) {
  std::vector<std::int32_t> readings;
  for (int i = 0; i < 400; ++i) readings.push_back((i * 7919) % 32768);
  device->setReadings(readings);
  auto widget = makeWidget();
  std::vector<std::string> order;
  struct Recorder : QObject {
    std::vector<std::string>* order;
    QWidget* painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == painted && event->type() == QEvent::Paint) order->push_back("paint");
      return false;
    }
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      order->push_back("event");
      return true;
    }
  } recorder;
  recorder.order = &order;
  recorder.painted = widget.get();
  widget->installEventFilter(&recorder);
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  ASSERT_TRUE(waitUntil([&] { return !order.empty(); }));  // the first paints are done

  // Posted as a frame's drawing is announced, just before its change is.
  int frames = 0;
  const QMetaObject::Connection posting =
      QObject::connect(&widget->site(), &qthost::QtControlSite::visibleSurfaceChanged, [&] {
        if (++frames > 5) return;
        order.push_back("posted");
        QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
      });
  ASSERT_TRUE(waitUntil([&] { return frames > 5; }));
  QObject::disconnect(posting);
  QCoreApplication::processEvents();
  // What followed each post, up to its event: a frame that changed no pixel paints nothing.
  std::vector<std::string> followed;
  bool open = false;
  for (const std::string& what : order) {
    if (what == "posted") {
      followed.emplace_back();
      open = true;
    } else if (open) {
      followed.back() += (followed.back().empty() ? "" : " ") + what;
      open = what != "event";
    }
  }
  ASSERT_EQ(followed.size(), 5u);
  int painted = 0;
  for (const std::string& seen : followed) {
    if (seen == "event") continue;
    EXPECT_EQ(seen, "paint event");
    ++painted;
  }
  EXPECT_GE(painted, 3) << "the level changes on every frame";

  // Outside a frame, with the frames stopped.
  widget->dispatch().putByName("Enabled", host::Variant::boolean(host::False));
  QCoreApplication::processEvents();
  order.clear();
  for (std::int32_t colour : {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00})
    widget->dispatch().putByName("BackColor", host::Variant(colour));
  EXPECT_TRUE(order.empty()) << order.size() << " paints at once";
  ASSERT_TRUE(waitUntil([&] { return !order.empty(); }));
  QTest::qWait(100);
  EXPECT_EQ(order.size(), 1u);
}

// A host widget beside the control, in the same window, that sets the control's background
// from its own paint: with the frame's change painted at once, that paint runs inside the frame,
// and the change it makes is painted as well, not lost nor painted recursively.
TEST_F(EmbeddedControl, AHostWidgetThatChangesTheControlFromItsPaintInsideAFrame) {
  std::vector<std::int32_t> readings;
  for (int i = 0; i < 400; ++i) readings.push_back((i * 7919) % 32768);
  device->setReadings(readings);
  QWidget window;
  window.resize(400, 200);
  auto widget = makeWidget();
  widget->setParent(&window);
  struct Meddler : QWidget {
    ControlWidget* control = nullptr;
    int paints = 0, insideFrames = 0;
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override {
      QPainter(this).fillRect(rect(), Qt::gray);
      ++paints;
      insideFrames += control->site().presentingForEvents();
      control->dispatch().putByName("BackColor",
                                    host::Variant(std::int32_t(paints % 2 ? 0x00FF00 : 0xFF0000)));
    }
  } meddler(&window);
  meddler.control = widget.get();
  meddler.setGeometry(300, 0, 100, 100);
  // Marked dirty as each frame's drawing is announced, so the frame's paint of the control
  // paints it too.
  QObject::connect(&widget->site(), &qthost::QtControlSite::visibleSurfaceChanged, &meddler,
                   [&] { meddler.update(); });
  QStringList warnings;
  static QStringList* seen;
  seen = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { seen->append(text); });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(waitUntil([&] { return meddler.insideFrames >= 20; }));
  widget->dispatch().putByName("Enabled", host::Variant::boolean(host::False));
  QTest::qWait(200);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  EXPECT_EQ(shown(*widget),
            widget->site().visibleSurface()->qimage().convertToFormat(QImage::Format_RGB32));
}

// The host's part of a frame (its ticks, the level poll, drawing on the raster surface, finding
// what changed, its pending-event processing, re-arming the timers) allocates nothing, also
// while the picture changes on every frame.
TEST_F(EmbeddedControl, FramesAllocateNothingInTheHost) {
  std::vector<std::int32_t> readings;
  for (int i = 0; i < 4000; ++i) readings.push_back((i * 7919) % 32768);
  device->setReadings(readings);
  // Not shown, so nothing is painted (paints allocate in the toolkit), and no test sink.
  auto widget = std::make_unique<ControlWidget>();
  widget->createControl("Visualization.Visu");
  ASSERT_TRUE(widget->isHidden());
  int changes = 0;
  QObject::connect(&widget->site(), &qthost::QtControlSite::visibleSurfaceChanged,
                   [&] { ++changes; });
  ASSERT_TRUE(waitUntil([&] { return changes >= 5; }));
  // Waits on a plain event loop, which itself allocates nothing.
  QEventLoop loop;
  QTimer done;
  done.setSingleShot(true);
  QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
  const int before = changes;
  done.start(1500);
  const std::uint64_t allocations = testing_support::allocationCount();
  loop.exec();
  const std::uint64_t allocated = testing_support::allocationCount() - allocations;
  EXPECT_GE(changes - before, 20);
  EXPECT_EQ(allocated, 0u);
}

}  // namespace
