// SPDX-License-Identifier: MIT
// The demo window against a recording control registered as "Visualization.Visu" in a private
// registry: what each user action puts, by dispatch identifier and value, in order.
#include <gtest/gtest.h>

#include "tests/QtTestRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "demo/frmMain.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/Conversion.h"
#include "platform/host/Registry.h"
#include "platform/qt/ControlWidget.h"
#include "tests/demo/RecordingControl.h"

namespace {

using host::Variant;
using recording_control::Put;

struct Expected {
  std::int32_t dispid;
  Variant value;
};

Variant L(std::int32_t v) {
  return Variant(v);
}

class DemoWindow : public ::testing::Test {
 protected:
  DemoWindow()
      : window([this](const QColor&, QWidget*) {
          ++dialogs;
          return nextColour;
        }) {
    log = static_cast<recording_control::Log*>(
        window.Visu1->object().queryInterface(recording_control::kLogInterfaceId));
  }

  // The puts since the last call, as (identifier, value).
  std::vector<Expected> takePuts() {
    std::vector<Expected> out;
    for (std::size_t i = seen; i < log->puts.size(); ++i) {
      EXPECT_FALSE(log->puts[i].byReference);
      out.push_back({log->puts[i].dispid, log->puts[i].value});
    }
    seen = log->puts.size();
    return out;
  }
  // Where the window put the control, against a placement in twips.
  QRect visuGeometry() const { return window.Visu1->geometry(); }
  QRect pixels(int left, int top, int width, int height) const {
    return {window.px(left), window.px(top), window.px(width), window.px(height)};
  }

  std::optional<QColor> nextColour;
  int dialogs = 0;
  frmMain window;
  recording_control::Log* log = nullptr;
  std::size_t seen = 0;
};

bool operator==(const Expected& a, const Expected& b) {
  return a.dispid == b.dispid && a.value == b.value;
}
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << std::hex << "0x" << e.dispid << std::dec << "=" << host::describeValue(e.value);
}

TEST_F(DemoWindow, LoadsTheStoredSettingsThenAppliesTheYellowStyleAndStarts) {
  ASSERT_NE(log, nullptr);
  ASSERT_GE(log->lifecycle.size(), 2u);
  EXPECT_EQ(log->lifecycle[0], "Initialize");
  EXPECT_EQ(log->lifecycle[1], "ReadProperties");
  using Bag = std::vector<std::pair<std::string, Variant>>;
  // The stored keys are in lower case; the control finds them under its own.
  EXPECT_EQ(log->bagRead, (Bag{{"Thick_Fall", L(4)},
                               {"Enabled", Variant::boolean(host::False)},
                               {"Draw_Typ", L(4)},
                               {"Style", L(2)},
                               {"LineColor", L(65535)},
                               {"GradientColor", L(65535)},
                               {"PeakColor", L(49344)},
                               {"BackColor", L(0)}}));
  // The extents the control saw: design, then Top/Height, then Left/Width.
  std::vector<std::string> resizes;
  for (const std::string& e : log->lifecycle)
    if (e.rfind("Resize", 0) == 0) resizes.push_back(e);
  ASSERT_FALSE(resizes.empty());
  EXPECT_EQ(resizes.back(), "Resize 1500x500");
  EXPECT_EQ(takePuts(), (std::vector<Expected>{{0x68030006, L(2)},
                                               {0x68030002, Variant::boolean(host::True)}}));
  EXPECT_TRUE(log->gets.empty());  // the window never reads a property back
  EXPECT_EQ(window.twips(window.width()), 5775);
  EXPECT_EQ(visuGeometry(), pixels(1900, 250, 1500, 500));
  EXPECT_TRUE(window.Frame4->isHidden());
  EXPECT_FALSE(window.Frame3->isHidden());
  EXPECT_EQ(window.lblFps->text(), "40 FPS");
  EXPECT_EQ(window.windowTitle(), "Visualization Demoshell");
}

TEST_F(DemoWindow, ButtonsAndOptionsPutTheirValues) {
  takePuts();
  struct Case {
    QAbstractButton* button;
    std::vector<Expected> puts;
  };
  const Case cases[] = {
      {window.Command1, {{0x68030007, L(1)}}},  {window.Command5, {{0x68030007, L(2)}}},
      {window.Command6, {{0x68030007, L(3)}}},  {window.Command2, {{0x68030007, L(4)}}},
      {window.Command3, {{0x68030007, L(5)}}},  {window.Command4, {{0x68030007, L(6)}}},
      {window.Command7, {{0x68030007, L(7)}}},  {window.Command11, {{0x68030007, L(8)}}},
      {window.Command12, {{0x68030007, L(9)}}}, {window.Command10, {{0x68030006, L(2)}}},
      {window.Command9, {{0x68030006, L(3)}}},  {window.Option1, {{0x68030005, L(1)}}},
      {window.Option2, {{0x68030005, L(4)}}},   {window.Option3, {{0x68030005, L(5)}}},
      {window.Option4, {{0x68030005, L(3)}}},   {window.Check1, {{0x68030004, L(2)}}},
      {window.Check1, {{0x68030004, L(1)}}},
  };
  for (const Case& k : cases) {
    k.button->click();
    EXPECT_EQ(takePuts(), k.puts) << k.button->text().toStdString();
  }
}

TEST_F(DemoWindow, SlidersPutOnEveryMove) {
  takePuts();
  window.Slider1->setValue(6);
  window.Slider1->setValue(0);
  window.Slider2->setValue(1);
  window.Slider2->triggerAction(QSlider::SliderPageStepAdd);
  EXPECT_EQ(takePuts(),
            (std::vector<Expected>{
                {0x68030000, L(6)}, {0x68030000, L(0)}, {0x68030009, L(1)}, {0x68030009, L(6)}}));
}

TEST_F(DemoWindow, ColourPickersPutTheChosenColourAndACancelChangesNothing) {
  takePuts();
  nextColour = QColor(0x12, 0x34, 0x56);  // 0x563412 as the control's colour
  window.Command14->click();
  EXPECT_EQ(takePuts(), (std::vector<Expected>{{0x68030012, L(0x563412)}, {0x68030004, L(1)}}));
  EXPECT_EQ(window.picback->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
  window.Check1->click();
  takePuts();
  window.Command14->click();  // with the gradient checked, only the colour
  EXPECT_EQ(takePuts(), (std::vector<Expected>{{0x68030012, L(0x563412)}}));
  window.Command15->click();
  EXPECT_EQ(takePuts(),
            (std::vector<Expected>{{0x6803000F, L(0x563412)}, {0x68030010, L(0x563412)}}));
  window.Command16->click();
  EXPECT_EQ(takePuts(), (std::vector<Expected>{{0x68030011, L(0x563412)}}));

  nextColour.reset();  // the user cancels
  const QColor swatch = window.picback3->palette().color(QPalette::Window);
  for (QPushButton* b : {window.Command14, window.Command15, window.Command16}) b->click();
  EXPECT_EQ(dialogs, 7);
  EXPECT_TRUE(takePuts().empty());
  EXPECT_EQ(window.picback3->palette().color(QPalette::Window), swatch);
}

TEST_F(DemoWindow, TogglesMoveTheControlAndWidenTheWindowAndComeBack) {
  takePuts();
  window.Command13->click();
  EXPECT_EQ(window.Command13->text(), "Normal Visualisation >>");
  EXPECT_EQ(visuGeometry(), pixels(1500, 10, 2100, 1250));
  EXPECT_FALSE(window.Frame4->isHidden());
  EXPECT_TRUE(window.Frame3->isHidden());
  EXPECT_TRUE(window.Label4->isHidden());
  EXPECT_EQ(log->lifecycle.back(), "Resize 2100x1250");
  window.Command13->click();
  EXPECT_EQ(window.Command13->text(), "Extra Visualisation >>");
  EXPECT_EQ(visuGeometry(), pixels(1900, 250, 1500, 500));
  EXPECT_EQ(log->lifecycle.back(), "Resize 1500x500");
  EXPECT_TRUE(window.Frame4->isHidden());
  EXPECT_FALSE(window.Label4->isHidden());

  window.Command17->click();
  EXPECT_EQ(window.Command17->text(), "Close Extra <<");
  EXPECT_EQ(window.twips(window.width()), 8085);
  window.Command17->click();
  EXPECT_EQ(window.twips(window.width()), 5775);
  EXPECT_TRUE(takePuts().empty());  // the toggles put no property
}

// The sound's status is looked at when the watch starts and again with each frame-rate report
// of the control, and at no other time: the window has no timer of its own for it.
TEST_F(DemoWindow, TheSoundsStatusIsShownAndLookedAtAgainWithEachFrameRateReport) {
  frmMain::SoundStatus now{"No sound server answers yet.", "No sound server answers at here."};
  int looks = 0;
  window.watchSound([&] {
    ++looks;
    return now;
  });
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(window.lblSound->text(), now.brief);
  EXPECT_EQ(window.lblSound->toolTip(), now.full);
  EXPECT_FALSE(window.lblSound->isHidden());

  now = {};
  QTest::qWait(400);  // longer than any status timer the window ever had
  EXPECT_EQ(looks, 1) << "looked at without a report";
  EXPECT_FALSE(window.lblSound->isHidden());
  emit window.Visu1->framesPerSecond(40);
  EXPECT_EQ(looks, 2);
  EXPECT_TRUE(window.lblSound->isHidden());
  EXPECT_EQ(window.lblFps->text(), "40 FPS");

  now = {"The sound server went away.", "The sound server went away."};
  emit window.Visu1->framesPerSecond(39);
  EXPECT_EQ(window.lblSound->text(), now.brief);
  EXPECT_FALSE(window.lblSound->isHidden());
}

}  // namespace

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_demo_tests", VISU_RECORDING_CONTROL);
}
