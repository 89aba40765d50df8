// SPDX-License-Identifier: MIT
// The typed widget from the outside: its Qt properties against the control's property table,
// the control's checks and couplings seen through them, events, painting and property-bag files.
#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "control/interface/VisuProperties.h"
#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using visualization::VisuWidget;
namespace vz = visualization;

// The Qt name of a control property: its own name in lower camel case. Enabled is visuEnabled,
// since QWidget has an enabled of its own.
std::string qtNameOf(std::string_view name) {
  if (name == "Enabled") return "visuEnabled";
  std::string qt(name);
  // Only the first letter is lowered, so PeaksON becomes peaksON and keeps its last capitals. The
  // cast is needed because std::tolower is undefined for a negative char.
  qt[0] = char(std::tolower(static_cast<unsigned char>(qt[0])));
  return qt;
}

std::string readAll(const QString& path) {
  // A file that cannot be opened gives an empty string, not an error, so callers that compare
  // contents should write the file first.
  std::ifstream in(path.toStdString());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const QString& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before a widget opens it. Whatever the file held before is replaced.
  std::ofstream(path.toStdString()) << text;
}

// Counts pixels of exactly this colour. The alpha of the image's pixel is forced to 255 before
// comparing, so `colour` must be opaque, as qRgb makes it; a translucent one would match nothing.
int pixelsOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) | 0xFF000000u) == colour;
  return n;
}

// The Qt type of each of the control's property types, and the public enumeration of each of
// its enumerations.
template <typename T>
constexpr const char* kQtType = nullptr;
// A type without a specialization keeps the null of the primary template, and that null is how the
// property rows below tell an enumeration from a plain type.
template <>
constexpr const char* kQtType<std::int32_t> = "int";
template <>
constexpr const char* kQtType<host::Boolean> = "bool";
template <>
constexpr const char* kQtType<host::OLE_COLOR> = "QColor";
template <>
constexpr const char* kQtType<host::PictureRef> = "QImage";
// Every enumeration that the interface table uses needs an entry below: the rows append this
// pointer to a std::string, which a null pointer does not allow.
template <typename E>
constexpr const char* kPublicEnum = nullptr;
// Turns a pair into a specialization holding the public name as text: d_visu_type gives
// "VisualizationType", the name Qt's meta-object knows the enumeration by.
#define VISU_PUBLIC_ENUM(E, Public) \
  template <>                       \
  constexpr const char* kPublicEnum<E> = #Public;
VISU_PUBLIC_ENUM(d_visu_type, VisualizationType)
VISU_PUBLIC_ENUM(d_type_refresh, RefreshType)
VISU_PUBLIC_ENUM(d_type_drawcolor, ColorDrawType)
VISU_PUBLIC_ENUM(d_back_type, BackgroundType)
VISU_PUBLIC_ENUM(d_Style, GraficStyle)
VISU_PUBLIC_ENUM(d_gra_type, BackgroundGradientType)

struct PropertyRow {
  const char* name;
  // Spelled as QMetaProperty::typeName() returns it: "int" for a plain type, or the fully
  // qualified "visualization::VisuWidget::VisualizationType" for an enumeration.
  std::string qtType;
};
// From the control's interface table.
const PropertyRow kPropertyRows[] = {
#define VISU_PROPERTY(Name, Type, ...)  \
  {#Name, kQtType<Type> ? kQtType<Type> \
                        : std::string("visualization::VisuWidget::") + kPublicEnum<Type>},
#include "control/interface/VisuInterface.def"
};

// One enumerator of the control: the public name of its enumeration, then its own name and number
// as the interface table gives them.
struct EnumRow {
  const char* type;
  const char* name;
  int value;
};
// The same table is included a second time, now for its enumeration values. Going through
// kPublicEnum puts the public enumeration's name in the row, so the test can look it up in the
// meta-object directly.
const EnumRow kEnumRows[] = {
#define VISU_ENUM_VALUE(E, Name, Value) {kPublicEnum<E>, #Name, Value},
#include "control/interface/VisuInterface.def"
};

TEST(VisuWidgetProperties, EveryControlPropertyIsAWritableQtPropertyWithItsOwnNotifySignal) {
  const QMetaObject& meta = VisuWidget::staticMetaObject;
  // A set, so two properties sharing one notify signal would count once and leave the total at the
  // end below kPropertyCount.
  std::set<int> notifySignals;
  for (const VisuPropertyInfo& info : kVisuProperties) {
    SCOPED_TRACE(std::string(info.name));
    const int index = meta.indexOfProperty(qtNameOf(info.name).c_str());
    // indexOfProperty gives -1 for an unknown name, and nothing after this line means anything for
    // such an index, so the test stops here.
    ASSERT_GE(index, 0);
    const QMetaProperty p = meta.property(index);
    EXPECT_TRUE(p.isWritable());
    EXPECT_TRUE(p.isDesignable());
    ASSERT_TRUE(p.hasNotifySignal());
    notifySignals.insert(p.notifySignalIndex());
  }
  EXPECT_EQ(notifySignals.size(), std::size_t(kPropertyCount));
}

TEST(VisuWidgetProperties, EachHasTheQtTypeOfItsControlProperty) {
  for (const PropertyRow& row : kPropertyRows) {
    SCOPED_TRACE(row.name);
    const QMetaObject& meta = VisuWidget::staticMetaObject;
    const QMetaProperty p = meta.property(meta.indexOfProperty(qtNameOf(row.name).c_str()));
    EXPECT_EQ(std::string(p.typeName()), row.qtType);
  }
}

TEST(VisuWidgetProperties, EnumerationsCarryTheControlsNamesAndNumbers) {
  std::map<std::string, int> counts;
  for (const EnumRow& row : kEnumRows) {
    SCOPED_TRACE(std::string(row.type) + "::" + row.name);
    const QMetaObject& meta = VisuWidget::staticMetaObject;
    const int index = meta.indexOfEnumerator(row.type);
    ASSERT_GE(index, 0);
    bool known = false;
    // keyToValue returns -1 for a name it does not know, which could also be a real value; `known`
    // tells the two apart.
    EXPECT_EQ(meta.enumerator(index).keyToValue(row.name, &known), row.value);
    EXPECT_TRUE(known);
    ++counts[row.type];
  }
  // The loop above proves that the control's names exist in the public enumerations. Comparing the
  // counts proves the other direction, that the public ones have no names beyond these.
  for (const auto& [type, count] : counts)
    EXPECT_EQ(VisuWidget::staticMetaObject
                  .enumerator(VisuWidget::staticMetaObject.indexOfEnumerator(type.c_str()))
                  .keyCount(),
              count)
        << type;
  // An enumeration without any rows would never enter the map and so escape the checks above. Six
  // is the number of pairs listed with VISU_PUBLIC_ENUM.
  EXPECT_EQ(counts.size(), 6u);
}

class VisuWidgetTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts from a widget with default
  // properties. The frame test relies on this size, both for the frame it expects and for the
  // click at 150, 50, the middle.
  VisuWidgetTest() { widget.resize(300, 100); }
  VisuWidget widget;
};

TEST_F(VisuWidgetTest, StartsWithTheControlsDefaultsAndSaysWhyItReadsNoLevel) {
  EXPECT_EQ(widget.refreshSpeed(), 25);
  EXPECT_EQ(widget.peaksFallOf(), 5);
  EXPECT_TRUE(widget.peaksON());
  EXPECT_TRUE(widget.visuEnabled());
  EXPECT_EQ(widget.visualizationType(), vz::VisualizationType::Spectrum);
  EXPECT_EQ(widget.refreshType(), vz::RefreshType::FrequencyRefresh);
  EXPECT_EQ(widget.graficStyle(), vz::GraficStyle::Custom);
  EXPECT_EQ(widget.backColor(), QColor(0, 0, 0x80));  // 0x800000 is blue in 0x00BBGGRR
  EXPECT_EQ(widget.lineColor(), QColor(0xFF, 0, 0));
  EXPECT_EQ(widget.customColor3(), QColor(0xFF, 0x80, 0));
  EXPECT_TRUE(widget.backgroundPicture().isNull());
  // The test's sound server address leads nowhere; the message says so, and that it waits.
  EXPECT_TRUE(widget.errorString().startsWith("No sound server answers at unix:"))
      << widget.errorString().toStdString();
  EXPECT_TRUE(widget.errorString().endsWith("The level shows as soon as it is there."))
      << widget.errorString().toStdString();
}

TEST(VisuWidgetErrors, WhatHappenedDuringConstructionReachesASlotConnectedAfterIt) {
  VisuWidget widget;
  // The spy is connected only after the constructor has returned, so a signal emitted directly
  // inside it would be missed. The widget has to deliver the message later, while the wait below
  // runs.
  QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
  EXPECT_TRUE(qttest::waitUntil([&] { return errors.size() == 1; }));
  // The expectation above lets the test go on after a timeout; this assertion stops it before
  // errors[0] is read from an empty list.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(), widget.errorString());
  // Once: the cause stands, and is not said again at every look.
  QTest::qWait(600);
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(VisuWidgetTest, EveryPropertyRoundTripsThroughQtsPropertySystemAndNotifiesOnce) {
  // The numbers sit at the lower edge of what the control takes: 0 for peaksFallOf and 1 for
  // refreshSpeed, where the next test sees -1 and 0 refused. The background picture has a test of
  // its own.
  const std::vector<std::pair<const char*, QVariant>> rows = {
      {"peaksFallOf", 0},
      {"peaksON", false},
      {"visuEnabled", false},
      {"backgroundGradientType",
       QVariant::fromValue(vz::BackgroundGradientType::HorizonatalGradient)},
      {"backgroundType", QVariant::fromValue(vz::BackgroundType::GradientBackground)},
      {"colorDrawType", QVariant::fromValue(vz::ColorDrawType::RealFire)},
      {"visualizationType", QVariant::fromValue(vz::VisualizationType::BarFilled)},
      {"refreshSpeed", 1},
      {"refreshType", QVariant::fromValue(vz::RefreshType::WaveVolumeRefresh)},
      {"customColor4", QColor(1, 2, 3)},
      {"customColor3", QColor(4, 5, 6)},
      {"customColor2", QColor(7, 8, 9)},
      {"customColor1", QColor(10, 11, 12)},
      {"lineColor", QColor(13, 14, 15)},
      {"gradientColor", QColor(16, 17, 18)},
      {"peakColor", QColor(19, 20, 21)},
      {"backColor", QColor(22, 23, 24)},
      {"graficStyle", QVariant::fromValue(vz::GraficStyle::Custom)},
  };
  const QMetaObject& meta = *widget.metaObject();
  for (const auto& [name, value] : rows) {
    SCOPED_TRACE(name);
    const QMetaProperty p = meta.property(meta.indexOfProperty(name));
    QSignalSpy notified(&widget, p.notifySignal());
    // Read just before the write and not assumed to be the default, since the rows share one
    // widget and the control can change one property when another is set.
    const QVariant before = widget.property(name);
    ASSERT_TRUE(widget.setProperty(name, value));
    EXPECT_EQ(widget.property(name), value);
    // graficStyle is Custom already: no change, no signal.
    EXPECT_EQ(notified.size(), before == value ? 0 : 1);
  }
  // A refused value would have replaced this text with its own message, so the starting message
  // still being there shows that no row was refused.
  EXPECT_TRUE(widget.errorString().startsWith("No sound server answers"));
}

TEST_F(VisuWidgetTest, AValueTheControlRefusesChangesNothingAndIsReported) {
  struct Row {
    const char* name;
    int refused;
    int kept;
  };
  for (const Row& row :
       {Row{"refreshSpeed", 0, 25}, Row{"refreshSpeed", -40, 25}, Row{"peaksFallOf", -1, 5}}) {
    SCOPED_TRACE(row.name);
    const QMetaProperty p =
        widget.metaObject()->property(widget.metaObject()->indexOfProperty(row.name));
    // Both spies are made anew for each row, so their counts start at zero and show this one
    // attempt alone.
    QSignalSpy notified(&widget, p.notifySignal());
    QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
    // The typed setters are called because their result says whether the control took the value;
    // QObject::setProperty reports only that the property exists and the type fits.
    const bool taken = row.name == std::string("refreshSpeed") ? widget.setRefreshSpeed(row.refused)
                                                               : widget.setPeaksFallOf(row.refused);
    EXPECT_FALSE(taken);
    EXPECT_EQ(widget.property(row.name).toInt(), row.kept);
    EXPECT_EQ(notified.size(), 0);
    ASSERT_EQ(errors.size(), 1);
    const QString message = errors[0][0].toString();
    // The message uses the control's spelling, RefreshSpeed, not the Qt property's refreshSpeed.
    EXPECT_TRUE(
        message.contains(p.name() == QByteArray("refreshSpeed") ? "RefreshSpeed" : "PeaksFallOf"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::number(row.refused))) << message.toStdString();
    EXPECT_EQ(widget.errorString(), message);
  }
  EXPECT_TRUE(widget.setRefreshSpeed(40));
  // A default-constructed QColor is invalid, not black, and is refused; the line colour keeps its
  // default red.
  EXPECT_FALSE(widget.setLineColor(QColor()));
  EXPECT_EQ(widget.lineColor(), QColor(0xFF, 0, 0));
}

TEST_F(VisuWidgetTest, ChangesTheControlMakesItselfAreNotified) {
  QSignalSpy refreshType(&widget, &VisuWidget::refreshTypeChanged);
  ASSERT_TRUE(widget.setVisualizationType(vz::VisualizationType::Sonar));
  // The test never sets this: choosing Sonar moves the refresh type from its default,
  // FrequencyRefresh, to WaveVolumeRefresh.
  EXPECT_EQ(widget.refreshType(), vz::RefreshType::WaveVolumeRefresh);
  EXPECT_EQ(refreshType.size(), 1);

  // The X-ray preset sets the background, peaks and gradient colours and back to Spectrum.
  QSignalSpy backColor(&widget, &VisuWidget::backColorChanged);
  QSignalSpy peakColor(&widget, &VisuWidget::peakColorChanged);
  QSignalSpy lineColor(&widget, &VisuWidget::lineColorChanged);
  // Connected after the change to Sonar, so it counts only the preset's return to Spectrum.
  QSignalSpy look(&widget, &VisuWidget::visualizationTypeChanged);
  ASSERT_TRUE(widget.setGraficStyle(vz::GraficStyle::XrayStyle));
  EXPECT_EQ(widget.backColor(), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(widget.peakColor(), QColor(0, 0, 0x80));
  EXPECT_EQ(widget.visualizationType(), vz::VisualizationType::Spectrum);
  EXPECT_EQ(backColor.size(), 1);
  EXPECT_EQ(peakColor.size(), 1);
  EXPECT_EQ(look.size(), 1);
  EXPECT_EQ(lineColor.size(), 0);
}

TEST_F(VisuWidgetTest, TheBackgroundPictureKeepsEveryPixel) {
  // Alpha runs from 255 down to 251 across a row, and red and green differ by column and line, so
  // lost transparency, swapped axes or a shifted row would make the pictures unequal.
  QImage picture(5, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.setPixel(x, y, qRgba(x * 50, y * 100, 7, 255 - x));
  QSignalSpy notified(&widget, &VisuWidget::backgroundPictureChanged);
  ASSERT_TRUE(widget.setBackgroundPicture(picture));
  EXPECT_EQ(widget.backgroundPicture(), picture);
  EXPECT_EQ(notified.size(), 1);
  ASSERT_TRUE(widget.setBackgroundPicture(QImage()));
  EXPECT_TRUE(widget.backgroundPicture().isNull());
  EXPECT_EQ(notified.size(), 2);
}

TEST_F(VisuWidgetTest, AShownWidgetDrawsFramesReportsTheirRateAndPaintsThem) {
  ASSERT_TRUE(widget.setBackColor(QColor(0, 0x40, 0)));
  QSignalSpy frames(&widget, &VisuWidget::frameDrawn);
  QSignalSpy fps(&widget, &VisuWidget::framesPerSecond);
  widget.show();
  ASSERT_TRUE(qttest::waitUntil([&] { return fps.size() >= 1; }));
  EXPECT_GT(fps.last()[0].toInt(), 0);
  // One signal for each frame, at the least those the second's report counted.
  EXPECT_GE(frames.size(), fps[0][0].toInt());
  const QImage frame = widget.frame();
  ASSERT_EQ(frame.size(), QSize(300, 100));
  EXPECT_GT(pixelsOf(frame, qRgb(0, 0x40, 0)), 0);
  // What the screen shows is that frame.
  const QImage shown = widget.grab().toImage();
  EXPECT_GT(pixelsOf(shown, qRgb(0, 0x40, 0)), 0);

  QSignalSpy clicked(&widget, &VisuWidget::clicked);
  QSignalSpy doubleClicked(&widget, &VisuWidget::doubleClicked);
  // QTest sends the event straight to the widget it is given, so the click goes to the child lying
  // at that point, as a user's click would. The signals are still expected from the outer widget.
  QWidget* surface = widget.childAt(150, 50);
  ASSERT_NE(surface, nullptr);
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(150, 50));
  EXPECT_EQ(clicked.size(), 1);
  QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(150, 50));
  EXPECT_EQ(doubleClicked.size(), 1);
}

class VisuWidgetFiles : public VisuWidgetTest {
 protected:
  // Only joins the names; no file is created. The folder and what is in it are removed with the
  // fixture.
  QString path(const char* name) const { return folder.filePath(name); }
  QTemporaryDir folder;
};

TEST_F(VisuWidgetFiles, SavedPropertiesLoadIntoAnotherWidgetAndOtherSectionsStay) {
  const QString file = path("form.bag");
  writeAll(file, "[Other]\nStyle = 3\n");
  ASSERT_TRUE(widget.setRefreshSpeed(33));
  ASSERT_TRUE(widget.setLineColor(QColor(1, 2, 3)));
  ASSERT_TRUE(widget.setVisualizationType(vz::VisualizationType::Curve));
  QImage picture(2, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(9, 8, 7, 255));
  ASSERT_TRUE(widget.setBackgroundPicture(picture));
  ASSERT_TRUE(widget.saveProperties(file)) << widget.errorString().toStdString();
  const std::string text = readAll(file);
  EXPECT_NE(text.find("[Other]\nStyle = 3\n"), std::string::npos) << text;
  // No section was named in the call, so the properties go under the default one, Visu1.
  EXPECT_NE(text.find("[Visu1]"), std::string::npos) << text;
  EXPECT_NE(text.find("RefreshSpeed = 33"), std::string::npos) << text;

  VisuWidget other;
  QSignalSpy speed(&other, &VisuWidget::refreshSpeedChanged);
  ASSERT_TRUE(other.loadProperties(file)) << other.errorString().toStdString();
  EXPECT_EQ(other.refreshSpeed(), 33);
  EXPECT_EQ(other.lineColor(), QColor(1, 2, 3));
  EXPECT_EQ(other.visualizationType(), vz::VisualizationType::Curve);
  // Not set by this test: it comes with choosing Curve, and must be right in the second widget
  // too.
  EXPECT_EQ(other.refreshType(), vz::RefreshType::WaveVolumeRefresh);
  EXPECT_EQ(other.backgroundPicture(), picture);
  EXPECT_EQ(speed.size(), 1);

  // This section holds only Style = 3, which selects the X-ray preset. The refresh speed of 33
  // loaded before does not survive, because loading starts from the defaults and not from the
  // widget's current values.
  ASSERT_TRUE(other.loadProperties(file, "Other"));
  EXPECT_EQ(other.graficStyle(), vz::GraficStyle::XrayStyle);
  EXPECT_EQ(other.refreshSpeed(), 25);  // what the section does not hold takes its default
}

// The widget saves as `visu run --save-bag` does: only its own section's key lines change.
TEST_F(VisuWidgetFiles, SavingKeepsEveryByteOutsideItsSection) {
  const QString file = path("commented.bag");
  // The section is spelled [visu1] although the default name is Visu1: it must be found regardless
  // of case, and its header kept as written.
  const std::string before =
      "# The main window's controls\n"
      "\n"
      "[Other]\n"
      "  # left as it is\n"
      "Style   =   3\n"
      "\n"
      "[visu1]\n"
      "# our own note stays too\n"
      "RefreshSpeed = 10\n"
      "\n";
  const std::string after =
      "[Third]\n"
      "Caption = \"a # is text here\"\n"
      "\t# the end\n";
  writeAll(file, before + after);
  ASSERT_TRUE(widget.setRefreshSpeed(33));
  ASSERT_TRUE(widget.saveProperties(file)) << widget.errorString().toStdString();

  const std::string text = readAll(file);
  const std::string header = "[visu1]\n# our own note stays too\n";
  // The offset of the first key line in our section, just past its header and note. Everything
  // before it must come back byte for byte.
  const std::size_t ours = before.find(header) + header.size();
  // The sizes are unsigned, so the subtractions below would wrap round for a text shorter than the
  // two kept parts.
  ASSERT_GE(text.size(), ours + after.size()) << text;
  EXPECT_EQ(text.substr(0, ours), before.substr(0, ours)) << text;
  EXPECT_EQ(text.substr(text.size() - after.size()), after) << text;
  // What lies between the unchanged head and tail, the only place where saving may write. The old
  // speed must be gone from it, not merely followed by the new one.
  const std::string section = text.substr(ours, text.size() - after.size() - ours);
  EXPECT_NE(section.find("RefreshSpeed = 33\n"), std::string::npos) << section;
  EXPECT_EQ(section.find("RefreshSpeed = 10"), std::string::npos) << section;

  VisuWidget other;
  ASSERT_TRUE(other.loadProperties(file)) << other.errorString().toStdString();
  EXPECT_EQ(other.refreshSpeed(), 33);
}

TEST_F(VisuWidgetFiles, AFileThatCannotBeUsedChangesNothingAndSaysWhy) {
  // 60 is neither the default 25 nor the 40 in the files, so both a reset to defaults and a partly
  // applied load would show.
  ASSERT_TRUE(widget.setRefreshSpeed(60));
  struct Row {
    const char* name;
    const char* text;  // null: no file
    const char* section;
    const char* said;
  };
  // In order: no file at all, a second line without an equals sign, text where a number belongs,
  // and a file without the wanted section. The last column is what the message must mention, down
  // to the line number for the malformed file.
  const Row rows[] = {
      {"missing.bag", nullptr, "Visu1", "missing.bag"},
      {"malformed.bag", "[Visu1]\nRefreshSpeed 40\n", "Visu1", "malformed.bag:2"},
      {"kind.bag", "[Visu1]\nRefreshSpeed = \"fast\"\n", "Visu1", "RefreshSpeed"},
      {"other.bag", "[Visu2]\nRefreshSpeed = 40\n", "Visu1", "[Visu1]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.text) writeAll(path(row.name), row.text);
    QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
    QSignalSpy speed(&widget, &VisuWidget::refreshSpeedChanged);
    EXPECT_FALSE(widget.loadProperties(path(row.name), row.section));
    EXPECT_EQ(widget.refreshSpeed(), 60);
    EXPECT_EQ(speed.size(), 0);
    ASSERT_GE(errors.size(), 1);
    EXPECT_EQ(errors.last()[0].toString(), widget.errorString());
    EXPECT_TRUE(widget.errorString().contains(row.said)) << widget.errorString().toStdString();
  }
  // A file that cannot be read is not overwritten by a save.
  const std::string before = readAll(path("malformed.bag"));
  EXPECT_FALSE(widget.saveProperties(path("malformed.bag")));
  EXPECT_EQ(readAll(path("malformed.bag")), before);
  // Saving does not create a missing folder; it fails.
  EXPECT_FALSE(widget.saveProperties(path("no-such-folder/form.bag")));
}

}  // namespace
