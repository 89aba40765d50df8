// SPDX-License-Identifier: MIT
#include "demo/frmMain.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <cmath>

#include "demo/CaptionFont.h"
#include "platform/host/PropertyBag.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/OutsideEventProcessing.h"
#include "platform/qt/PropertiesMenu.h"

namespace {

// The dispatch identifiers the window uses.
constexpr std::int32_t kPeaksFallOf = 0x68030000;
constexpr std::int32_t kEnabled = 0x68030002;
constexpr std::int32_t kBackgroundType = 0x68030004;
constexpr std::int32_t kColorDrawType = 0x68030005;
constexpr std::int32_t kGraficStyle = 0x68030006;
constexpr std::int32_t kVisualizationType = 0x68030007;
constexpr std::int32_t kRefreshSpeed = 0x68030009;
constexpr std::int32_t kLineColor = 0x6803000F;
constexpr std::int32_t kGradientColor = 0x68030010;
constexpr std::int32_t kPeakColor = 0x68030011;
constexpr std::int32_t kBackColor = 0x68030012;

// Form widths in twips: at 96 dpi, 15 twips to the pixel, they are 385 and 539 pixels.
constexpr int kNormalWidth = 5775;
constexpr int kExtraColoursWidth = 8085;

// The toggles' captions are their state.
constexpr char kExtraVisualisation[] = "Extra Visualisation >>";
constexpr char kNormalVisualisation[] = "Normal Visualisation >>";
constexpr char kExtraColors[] = "Extra Colors >>";
constexpr char kCloseExtra[] = "Close Extra <<";

// The control's stored settings in the window, keys as they were saved: in lower case.
host::MemoryPropertyBag storedSettings() {
  // The control is created disabled from this bag, and load() enables it. The colours are packed
  // as oleColour() packs them and agree with the swatches build() paints: 49344 is (192, 192, 0)
  // and 65535 is (255, 255, 0). Change both places together.
  return host::MemoryPropertyBag{
      {"enabled", host::Variant::boolean(host::False)},
      {"style", std::int32_t{2}},
      {"draw_typ", std::int32_t{4}},
      {"thick_fall", std::int32_t{4}},
      {"peakcolor", std::int32_t{49344}},
      {"linecolor", std::int32_t{65535}},
      {"backcolor", std::int32_t{0}},
      {"gradientcolor", std::int32_t{65535}},
  };
}

// Red goes in the lowest byte, then green, then blue; alpha is dropped. (192, 192, 0) gives 192 +
// 256 * 192 = 49344.
std::int32_t oleColour(const QColor& c) {
  return c.red() + 256 * c.green() + 65536 * c.blue();
}

// A plain frame does not fill its own background, so the Window colour shows only with
// autoFillBackground on.
void setSwatch(QFrame* swatch, const QColor& colour) {
  swatch->setAutoFillBackground(true);
  QPalette p = swatch->palette();
  p.setColor(QPalette::Window, colour);
  swatch->setPalette(p);
}

// The parent owns the label and deletes it.
QLabel* yellowLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Qt::yellow);
  label->setPalette(p);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

}  // namespace

frmMain::frmMain(ColourChooser chooser, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      chooser_(std::move(chooser)) {
  setWindowTitle("Visualization Demoshell");
  // The order matters: build() gives the widgets their boxes, chooseFont() measures the captions
  // against those boxes, and load() then sets the starting view and enables the control.
  build();
  setFont(captions::chooseFont(allCaptions(), this));
  load();
}

std::vector<captions::Caption> frmMain::allCaptions() const {
  // Command13 and Command17 are in this list with their first captions already; the entries added
  // below make the font fit both states of each toggle.
  std::vector<captions::Caption> all = captions::shownCaptions(*this);
  // What the toggles and the frame rate show later; a rate above 999 needs a 1 ms interval.
  all.push_back({Command13, kNormalVisualisation});
  all.push_back({Command17, kCloseExtra});
  all.push_back({lblFps, "1000 FPS"});
  return all;
}

frmMain::~frmMain() = default;

void frmMain::setAsleep(bool asleep) {
  Visu1->site().setAsleep(asleep);
}

void frmMain::watchSound(std::function<SoundStatus()> status) {
  // Looked at again with each of the control's frame-rate reports, once a second while it
  // runs: no timer of its own wakes the program, and the watch sleeps with the control.
  auto look = [this, status = std::move(status)] {
    const SoundStatus now = status();
    // The brief text decides whether anything changed: while it stays the same, the label and its
    // tooltip are left alone. At the start both texts are empty when there is nothing to say, and
    // the label stays hidden as build() left it.
    if (now.brief == lblSound->text()) return;
    lblSound->setText(now.brief);
    lblSound->setToolTip(now.full);
    lblSound->setVisible(!now.brief.isEmpty());
  };
  // Called once directly so that the label is right before the first report. The connection keeps
  // its own copy of look, and with it the status function, and ends when this window is destroyed.
  look();
  QObject::connect(Visu1, &qthost::ControlWidget::framesPerSecond, this, look);
}

// An inch has 1440 twips, so 5535 twips are 369 pixels at 96 dpi and 461 (from 461.25) at 120 dpi.
int frmMain::px(int t) const {
  return int(std::lround(t * logicalDpiX() / 1440.0));
}
int frmMain::twips(int p) const {
  return int(std::lround(p * 1440.0 / logicalDpiX()));
}

// Coordinates are relative to the widget's parent. Position and size are rounded separately, so at
// some scales two boxes that touch in twips can end up a pixel apart or overlapping.
void frmMain::place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(px(left), px(top), px(width), px(height));
}

void frmMain::build() {
  // A provisional width that load() replaces. setWidthTwips() cannot be used yet, because it
  // touches Frame5, Frame6 and Frame7, which are made further down.
  setFormSize(px(7965), px(heightTwips_));

  picunder = new QFrame(this);
  picunder->setAutoFillBackground(true);
  setSwatch(picunder, Qt::black);
  place(picunder, 120, 120, 5535, 1335);

  host::MemoryPropertyBag settings = storedSettings();
  Visu1 = new qthost::ControlWidget(picunder);
  // Also fills the remembered placement, from which load() takes the left edge and width for its
  // first move.
  placeVisu(1680, 240, 1605, 495);
  Visu1->createControl("Visualization.Visu", &settings);
  qthost::PropertiesMenu::install(Visu1);
  // The lambda reads lblFps when a report arrives, not now. The label is made just below, so
  // nothing that could deliver a report may come in between.
  QObject::connect(Visu1, &qthost::ControlWidget::framesPerSecond, this,
                   [this](int fps) { lblFps->setText(QString::number(fps) + " FPS"); });

  lblFps = yellowLabel("0 FPS", picunder);
  place(lblFps, 0, 0, 855, 255);
  // Below the frame rate, left of the control: why no level comes, while none does.
  lblSound = yellowLabel(QString(), picunder);
  lblSound->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblSound->setWordWrap(true);
  place(lblSound, 60, 255, 1560, 1080);
  lblSound->hide();
  Label2 = yellowLabel("To see better beat analayse use extra visualisation", picunder);
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2->setWordWrap(true);
  place(Label2, 4200, 120, 1095, 855);
  Label4 =
      yellowLabel("To detect sound you must play any music file (eg. mp3 with winamp)", picunder);
  Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  place(Label4, 0, 1050, 5415, 255);

  auto separator = [this](int left, int top, int width, int height) {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    place(line, left, top, width, height);
    return line;
  };
  Frame1 = separator(0, 1560, 5655, 75);
  Frame2 = separator(120, 3840, 5535, 75);

  auto frame = [this](const char* caption, int left, int top, int width, int height) {
    auto* box = new QGroupBox(caption, this);
    place(box, left, top, width, height);
    return box;
  };
  auto button = [this](const char* caption, QWidget* parent, int left, int top, int width,
                       int height, auto onClick) {
    auto* b = new QPushButton(caption, parent);
    place(b, left, top, width, height);
    QObject::connect(b, &QPushButton::clicked, this, onClick);
    return b;
  };
  // Makes a click handler for one type number. The number is captured by value, as the parameter
  // is gone long before the click.
  auto type = [this](std::int32_t t) { return [this, t] { putLong(kVisualizationType, t); }; };

  Frame3 = frame("Visualisation type", 0, 1680, 5655, 1095);
  Command1 = button("Spectrum", Frame3, 120, 240, 1815, 375, type(1));
  Command5 = button("Bar", Frame3, 1920, 240, 1815, 375, type(2));
  Command6 = button("Bar filled", Frame3, 3720, 240, 1815, 375, type(3));
  Command4 = button("Osciliscope spec", Frame3, 120, 600, 1815, 375, type(6));
  Command3 = button("Osciliscope double", Frame3, 1920, 600, 1815, 375, type(5));
  Command2 = button("Osciliscope", Frame3, 3720, 600, 1815, 375, type(4));

  // Lies on the same spot as Frame3, so only one of the two may be visible; toggleVisualisation()
  // swaps them. Its buttons go on with types 7 to 9 after Frame3's 1 to 6.
  Frame4 = frame("Visualisation type", 0, 1680, 5655, 735);
  Frame4->hide();
  Command7 = button("Sonar", Frame4, 120, 240, 1815, 375, type(7));
  Command11 = button("RoomFC", Frame4, 1920, 240, 1815, 375, type(8));
  Command12 = button("Curve", Frame4, 3720, 240, 1815, 375, type(9));

  Command13 =
      button(kExtraVisualisation, this, 120, 2880, 1935, 375, [this] { toggleVisualisation(); });
  Command10 =
      button("Yellow Style", this, 3000, 2880, 1335, 375, [this] { putLong(kGraficStyle, 2); });
  Command17 = button(kExtraColors, this, 4320, 2880, 1335, 375, [this] { toggleColours(); });
  Command8 = button("Exit", this, 120, 3360, 975, 375, [this] { close(); });
  Command9 =
      button("Xray Style", this, 4320, 3360, 1335, 375, [this] { putLong(kGraficStyle, 3); });

  Label1 = new QLabel("Peaks Fall Of", this);
  place(Label1, 1560, 3360, 1095, 255);
  Slider1 = new QSlider(Qt::Horizontal, this);
  Slider1->setRange(0, 50);
  Slider1->setValue(5);
  place(Slider1, 1200, 3570, 1695, 255);
  Label7 = new QLabel("Refresh Speed", this);
  place(Label7, 3120, 3360, 1095, 255);
  Slider2 = new QSlider(Qt::Horizontal, this);
  // Starting at 1 keeps the slider from ever sending a refresh speed of 0.
  Slider2->setRange(1, 150);
  Slider2->setValue(25);
  place(Slider2, 2880, 3585, 1455, 255);
  for (QSlider* s : {Slider1, Slider2}) {
    s->setSingleStep(1);
    s->setPageStep(5);
    s->setTracking(true);  // every move, also while dragging
  }
  // Connected only after the ranges and start values are set, so setting those sends nothing to
  // the control. From here on each change is passed on unscaled: 12 on the slider puts 12.
  QObject::connect(Slider1, &QSlider::valueChanged, this,
                   [this](int v) { putLong(kPeaksFallOf, v); });
  QObject::connect(Slider2, &QSlider::valueChanged, this,
                   [this](int v) { putLong(kRefreshSpeed, v); });

  // The colour dialog is modal: a click the control's frame processes opens it after that
  // frame, so the control keeps drawing while it is open.
  auto outsideFrames = [this](auto pick) {
    return [this, pick] { qthost::callOutsideEventProcessing(this, pick); };
  };
  auto swatch = [this](QWidget* parent, const QColor& colour, int left, int top) {
    auto* s = new QFrame(parent);
    s->setFrameShape(QFrame::Box);
    setSwatch(s, colour);
    place(s, left, top, 735, 255);
    return s;
  };

  Frame5 = frame("Backcolor", 5760, 120, 2175, 1215);
  Label5 = new QLabel("Background color:", Frame5);
  place(Label5, 120, 240, 1575, 255);
  picback = swatch(Frame5, Qt::black, 480, 480);
  Command14 = button("...", Frame5, 1320, 480, 495, 255, outsideFrames([this] {
                       std::optional<QColor> colour = chooseColour();
                       if (!colour) return;  // cancelled: nothing changes
                       setSwatch(picback, *colour);
                       putLong(kBackColor, oleColour(*colour));
                       // With the gradient box unticked, picking a colour also selects type 1, the
                       // one the box itself selects when it is cleared. With it ticked, the type
                       // stays 2 and only the colour changes.
                       if (!Check1->isChecked()) putLong(kBackgroundType, 1);
                     }));
  Check1 = new QCheckBox("Gradient background", Frame5);
  place(Check1, 120, 840, 1935, 255);
  QObject::connect(Check1, &QCheckBox::clicked, this,
                   [this](bool checked) { putLong(kBackgroundType, checked ? 2 : 1); });

  Frame6 = frame("Line color", 5760, 1440, 2175, 1935);
  Label6 = new QLabel("Line color:", Frame6);
  place(Label6, 120, 240, 1575, 255);
  picback2 = swatch(Frame6, QColor(255, 255, 0), 480, 480);
  Command15 = button("...", Frame6, 1320, 480, 495, 255, outsideFrames([this] {
                       std::optional<QColor> colour = chooseColour();
                       if (!colour) return;
                       setSwatch(picback2, *colour);
                       putLong(kLineColor, oleColour(*colour));
                       // One choice sets both colours, so they stay equal, as they are in
                       // storedSettings().
                       putLong(kGradientColor, oleColour(*colour));
                     }));
  auto option = [this](const char* caption, int top, std::int32_t mode) {
    auto* o = new QRadioButton(caption, Frame6);
    place(o, 120, top, 1935, 255);
    // The signal is clicked, not toggled: toggled would also fire for the button that loses its
    // mark and send that button's mode as well.
    QObject::connect(o, &QRadioButton::clicked, this,
                     [this, mode] { putLong(kColorDrawType, mode); });
    return o;
  };
  // The last argument is the mode sent to the control, which does not follow the order on screen.
  // The four exclude one another because they share the parent Frame6.
  Option1 = option("Normal", 840, 1);
  Option2 = option("Gradient", 1080, 4);
  Option3 = option("Fire", 1320, 5);
  Option4 = option("Random", 1560, 3);
  // Only shows the starting choice: setChecked() does not emit clicked, so nothing is put. Its
  // mode 4 is the number storedSettings() holds under "draw_typ".
  Option2->setChecked(true);

  Frame7 = frame("Peaks color", 5760, 3480, 2175, 615);
  picback3 = swatch(Frame7, QColor(192, 192, 0), 480, 240);
  Command16 = button("...", Frame7, 1320, 240, 495, 255, outsideFrames([this] {
                       std::optional<QColor> colour = chooseColour();
                       if (!colour) return;
                       setSwatch(picback3, *colour);
                       putLong(kPeakColor, oleColour(*colour));
                     }));
}

void frmMain::load() {
  Frame4->hide();
  Frame3->show();
  // Each of the two calls changes one axis and passes the remembered values for the other: 1680,
  // 240, 1605, 495 becomes 1680, 250, 1605, 500 and then 1900, 250, 1500, 500.
  // toggleVisualisation() returns to the same numbers, so keep the two in step.
  placeVisu(visuLeft_, 250, visuWidth_, 500);
  Label4->show();
  placeVisu(1900, visuTop_, 1500, visuHeight_);
  putLong(kGraficStyle, 2);
  // Turns on the control that was created disabled, after its placement and style are set.
  Visu1->dispatch().put(kEnabled, host::Variant::boolean(host::True));
  // Must come before the centring, which uses rect(): otherwise the provisional width from build()
  // would be centred.
  setWidthTwips(kNormalWidth);
  // Centred on the screen at start.
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

void frmMain::placeVisu(int left, int top, int width, int height) {
  // The last placement is kept in twips so that callers can pass one axis back unchanged. The
  // parameters are copies, so handing in the members themselves is fine.
  visuLeft_ = left, visuTop_ = top, visuWidth_ = width, visuHeight_ = height;
  Visu1->setPlacementTwips(left, top, width, height);
}

// On Wayland, where Qt draws the window's decorations it shows a maximise button whatever the
// window asks for, and a compositor may maximise or tile any window. Qt then acknowledges the
// compositor's size but keeps a fixed size, which the compositor takes for a protocol error and
// ends the connection. So there the form's size is only the least: a maximised window takes
// the size it is given, its controls stay where they are and the rest shows the form's
// background. Elsewhere (X11) the window manager is told the one size and keeps to it.
void frmMain::setFormSize(int width, int height) {
  if (!QGuiApplication::platformName().startsWith("wayland")) {
    setFixedSize(width, height);
    return;
  }
  // The minimum is set before the resize, because a widget cannot be made smaller than its
  // minimum: going from 539 to 385 pixels would otherwise stop at the old 539. The maximum is
  // lifted to Qt's value for no limit.
  setMinimumSize(width, height);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A maximised or full-screen window keeps the size the compositor gave it; only its minimum
  // changes.
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) resize(width, height);
}

void frmMain::setWidthTwips(int width) {
  setFormSize(px(width), px(heightTwips_));
  // The colour column starts 15 twips inside the narrow window: hidden, it leaves no mark there
  // at any scale.
  for (QGroupBox* column : {Frame5, Frame6, Frame7})
    column->setVisible(width >= kExtraColoursWidth);
}

// The window's integer properties go to the control through here; kEnabled is put directly, as it
// takes a boolean. Visu1 must have its control by then, so no call may come before createControl()
// in build().
void frmMain::putLong(std::int32_t dispid, std::int32_t value) {
  Visu1->dispatch().put(dispid, host::Variant(value));
}

// An empty result means the choice was cancelled, and the callers then change nothing.
std::optional<QColor> frmMain::chooseColour() {
  std::optional<QColor> chosen;
  // A chooser given to the constructor replaces Qt's dialog; its answer is taken as it is.
  if (chooser_) {
    chosen = chooser_(dialogColour_, this);
  } else {
    QColor c = QColorDialog::getColor(dialogColour_, this);
    // QColorDialog reports a cancel as an invalid colour, which is turned into the empty result
    // here.
    if (c.isValid()) chosen = c;
  }
  // All three colour buttons share this memory: the next choice starts from the last colour
  // picked, whichever button it was for. A cancel leaves it as it was.
  if (chosen) dialogColour_ = *chosen;
  return chosen;
}

void frmMain::toggleVisualisation() {
  // Compares the caption itself, so build() must create the button with this same constant.
  if (Command13->text() == kExtraVisualisation) {
    Command13->setText(kNormalVisualisation);
    Frame4->show();
    Frame3->hide();
    // From the normal view the control goes from 1900, 250, 1500, 500 to 1900, 10, 1500, 1250 and
    // then to 1500, 10, 2100, 1250. It now reaches down to 1260, past the top of Label4 at 1050,
    // which is why that label is hidden.
    placeVisu(visuLeft_, 10, visuWidth_, 1250);
    Label4->hide();
    placeVisu(1500, visuTop_, 2100, visuHeight_);
  } else {
    Command13->setText(kExtraVisualisation);
    Frame4->hide();
    Frame3->show();
    // The way back ends at 1900, 250, 1500, 500 again: the control's lower edge is at 750, which
    // leaves room for Label4.
    placeVisu(visuLeft_, 250, visuWidth_, 500);
    Label4->show();
    placeVisu(1900, visuTop_, 1500, visuHeight_);
  }
}

void frmMain::toggleColours() {
  if (Command17->text() == kExtraColors) {
    Command17->setText(kCloseExtra);
    // The wide form holds the colour groups, whose right edge is at 5760 + 2175 = 7935 of 8085
    // twips. setWidthTwips() shows or hides them from the width alone, so no other call is needed
    // here.
    setWidthTwips(kExtraColoursWidth);
  } else {
    Command17->setText(kExtraColors);
    setWidthTwips(kNormalWidth);
  }
}
