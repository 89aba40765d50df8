// SPDX-License-Identifier: MIT
// Every caption of the demo window and of the property frame with its pages fits the box it is
// drawn in, in the face the window chose. The program runs once with the face the layout was
// made for and once without it (CAPTION_FACE=design or fallback), each at several scale
// factors (QT_SCALE_FACTOR), against the real control library.
#include <gtest/gtest.h>

#include "tests/QtTestRunner.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <sstream>

#include "demo/CaptionFont.h"
#include "demo/frmMain.h"
#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/ScriptedMixerDevice.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/PropertyFrame.h"

namespace {

// The captions that do not fit, one line each, in the font each widget draws with.
std::string cutCaptions(const QWidget& top) {
  std::ostringstream out;
  for (const captions::Caption& c : captions::shownCaptions(top)) {
    const int over = captions::overflow(*c.widget, c.widget->fontMetrics(), c.text);
    if (over > 0)
      out << c.widget->metaObject()->className() << " '" << c.text.toStdString() << "' needs "
          << over << " px more than its " << c.widget->width() << " px\n";
  }
  return out.str();
}

bool designFaceWanted() {
  return qEnvironmentVariable("CAPTION_FACE") == "design";
}

class Captions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (designFaceWanted())
      haveFace = captions::loadDesignFace();
    else
      haveFace = !QFontDatabase::families().contains(captions::kDesignFamily);
  }
  void SetUp() override {
    if (!haveFace)
      GTEST_SKIP() << (designFaceWanted()
                           ? "the design face's files (package fonts-wine) are not installed"
                           : "fontconfig knows the design face, so its absence cannot be tried");
    window = std::make_unique<frmMain>();
  }

  static inline bool haveFace = false;
  mixer::ScopedMixerDevice sound{0, mixer::ScriptedMixerDevice::create()};
  std::unique_ptr<frmMain> window;
};

TEST_F(Captions, TheWindowUsesTheDesignFaceExactlyWhenItIsThere) {
  EXPECT_EQ(QFontInfo(window->font()).family() == captions::kDesignFamily, designFaceWanted())
      << QFontInfo(window->font()).family().toStdString();
}

TEST_F(Captions, EveryCaptionOfTheWindowFitsInEveryState) {
  EXPECT_EQ(cutCaptions(*window), "") << "at start";
  window->lblFps->setText("1000 FPS");  // the widest rate, at a 1 ms interval
  window->Command13->click();
  window->Command17->click();
  EXPECT_EQ(window->Command13->text(), "Normal Visualisation >>");
  EXPECT_EQ(window->Command17->text(), "Close Extra <<");
  EXPECT_EQ(cutCaptions(*window), "") << "with the extra panel and the colour column";
}

TEST_F(Captions, EveryCaptionOfThePropertyFrameAndItsPagesFits) {
  qthost::PropertyFrame frame({&window->Visu1->object()}, window.get());
  frame.show();  // lays the frame's own buttons out
  ASSERT_EQ(frame.pages().size(), 3u);
  EXPECT_FALSE(captions::shownCaptions(*frame.pages()[1]->widget()).empty());
  EXPECT_EQ(cutCaptions(frame), "");
}

// At any scale the colour column leaves no mark in the narrow window: its right-most device
// pixels show the window's background only.
TEST_F(Captions, TheColourColumnIsHiddenWhileTheWindowIsNarrow) {
  auto rightEdgeColours = [this] {
    window->show();
    const QImage image = window->grab().toImage();
    std::set<QRgb> colours;
    for (int x = image.width() - 3; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y) colours.insert(image.pixel(x, y));
    return colours;
  };
  const QRgb background = window->palette().color(QPalette::Window).rgb();
  for (QGroupBox* column : {window->Frame5, window->Frame6, window->Frame7})
    EXPECT_TRUE(column->isHidden()) << column->title().toStdString();
  EXPECT_EQ(rightEdgeColours(), std::set<QRgb>{background});
  window->Command17->click();
  for (QGroupBox* column : {window->Frame5, window->Frame6, window->Frame7})
    EXPECT_TRUE(column->isVisible()) << column->title().toStdString();
  window->Command17->click();
  EXPECT_TRUE(window->Frame5->isHidden());
  EXPECT_EQ(rightEdgeColours(), std::set<QRgb>{background});
}

// The measure itself: a caption too long for its box is reported, the same one in a wide box
// is not, for each kind of widget the window uses.
TEST(CaptionMeasure, FindsACutCaptionInEveryKindOfBox) {
  QWidget parent;
  parent.resize(800, 200);
  const QString text = "Gradient background with a long tail";
  QLabel label(text, &parent);
  QLabel wrapped(text, &parent);
  wrapped.setWordWrap(true);
  QPushButton push(text, &parent);
  QCheckBox check(text, &parent);
  QRadioButton radio(text, &parent);
  QGroupBox group(text, &parent);
  const QFontMetrics metrics = parent.fontMetrics();
  const int advance = metrics.horizontalAdvance(text);
  for (QWidget* w :
       std::initializer_list<QWidget*>{&label, &wrapped, &push, &check, &radio, &group}) {
    const char* kind = w->metaObject()->className();
    w->resize(advance * 2, metrics.height() * 2);
    EXPECT_LE(captions::overflow(*w, metrics, text), 0) << kind;
    w->resize(advance * 3 / 4, metrics.height());
    EXPECT_GT(captions::overflow(*w, metrics, text), 0) << kind;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_caption_fit_tests", VISU_LIBRARY_PATH);
}
