// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "demo/CaptionFont.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qthost {
class ControlWidget;
}

// The demo window: one embedded Visu, buttons for its nine types and two styles, the colouring
// modes, colour pickers, the peak hold and frame interval sliders, and the frames-per-second
// label. It drives the control only by dispatch identifier and never reads a property back.
// Positions and sizes are the window's design in twips, converted through the screen's
// logical DPI; the window's sizes are those of its inner area.
class frmMain : public QWidget {
 public:
  // Asks for a colour starting from the given one; nothing when the user cancels.
  using ColourChooser =
      std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;

  // Creates the window and its control "Visualization.Visu", which reads the window's stored
  // settings, then runs the loading steps. Throws host::ComponentError when the control
  // cannot be created.
  explicit frmMain(ColourChooser chooser = {}, QWidget* parent = nullptr);
  ~frmMain() override;

  // Why the control reads no level, in a few words for the window and in full for its tooltip;
  // empty while it reads one.
  struct SoundStatus {
    QString brief, full;
  };
  // Shows, in the window beside the frame rate, what `status` says, looked at now and with each
  // of the control's frame-rate reports (once a second while it runs) for as long as the window
  // lives.
  void watchSound(std::function<SoundStatus()> status);
  // Asleep, the control's timers and the look at the sound stop, and the window stands still.
  void setAsleep(bool asleep);

  // Children by their design names, for tests and screenshots.
  qthost::ControlWidget* Visu1 = nullptr;
  QFrame* picunder = nullptr;
  QLabel *lblFps = nullptr, *lblSound = nullptr, *Label1 = nullptr, *Label2 = nullptr,
         *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr;
  QFrame *Frame1 = nullptr, *Frame2 = nullptr;
  QGroupBox *Frame3 = nullptr, *Frame4 = nullptr, *Frame5 = nullptr, *Frame6 = nullptr,
            *Frame7 = nullptr;
  QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr,
              *Command5 = nullptr, *Command6 = nullptr, *Command7 = nullptr, *Command8 = nullptr,
              *Command9 = nullptr, *Command10 = nullptr, *Command11 = nullptr, *Command12 = nullptr,
              *Command13 = nullptr, *Command14 = nullptr, *Command15 = nullptr,
              *Command16 = nullptr, *Command17 = nullptr;
  QFrame *picback = nullptr, *picback2 = nullptr, *picback3 = nullptr;
  QCheckBox* Check1 = nullptr;
  QRadioButton *Option1 = nullptr, *Option2 = nullptr, *Option3 = nullptr, *Option4 = nullptr;
  QSlider *Slider1 = nullptr, *Slider2 = nullptr;

  // Twips of this screen to pixels, and back.
  int px(int twips) const;
  int twips(int pixels) const;

 private:
  void build();
  // Every caption the window can show, with its box.
  std::vector<captions::Caption> allCaptions() const;
  void load();
  void place(QWidget* w, int left, int top, int width, int height);
  void placeVisu(int left, int top, int width, int height);
  void setWidthTwips(int width);
  // The window's one size: fixed, except where a compositor may still maximise it (below).
  void setFormSize(int width, int height);
  void putLong(std::int32_t dispid, std::int32_t value);
  std::optional<QColor> chooseColour();
  void toggleVisualisation();
  void toggleColours();

  ColourChooser chooser_;
  QColor dialogColour_ = Qt::black;  // the dialog keeps the colour last chosen
  int visuLeft_ = 1680, visuTop_ = 240, visuWidth_ = 1605, visuHeight_ = 495;
  int heightTwips_ = 4215;
};
