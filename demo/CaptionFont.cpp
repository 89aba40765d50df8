// SPDX-License-Identifier: MIT
#include "demo/CaptionFont.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cstdio>

namespace captions {

// Finds a font in which each caption of a window fits the box its widget gives it. loadDesignFace
// can first register the design face from font files; shownCaptions pairs widgets with their
// texts, overflow measures one such pair through the widget's style, and chooseFont walks a list
// of candidates from the preferred to the last resort. The face must be registered before
// chooseFont runs, because the candidates are looked up in the font database at that moment.
QStringList metricCompatibleFiles() {
  return {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
}

bool loadDesignFace(const QStringList& files) {
  if (QFontDatabase::families().contains(kDesignFamily)) return true;
  bool loaded = false;
  for (const QString& file : files) {
    if (!QFileInfo::exists(file)) continue;
    const int id = QFontDatabase::addApplicationFont(file);
    // One usable file is enough. A negative id means Qt could not load the file, and the family
    // check turns down a font that loads under another name.
    loaded |= id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kDesignFamily);
  }
  return loaded;
}

namespace {

// The style computes the contents rectangle at the button's present size, so frame and check or
// radio indicator are already taken off: 70 pixels of contents and a text of 75 give 5.
int buttonOverflow(const QAbstractButton& button, const QFontMetrics& metrics,
                   const QString& text) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = text;
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(&button)) contents = QStyle::SE_CheckBoxContents;
  if (qobject_cast<const QRadioButton*>(&button)) contents = QStyle::SE_RadioButtonContents;
  if (auto* push = qobject_cast<const QPushButton*>(&button); push && push->autoDefault())
    option.features |= QStyleOptionButton::AutoDefaultButton;
  const QRect box = button.style()->subElementRect(contents, &option, &button);
  return metrics.horizontalAdvance(text) - box.width();
}

// The title sits between equal margins at both ends of the frame's top edge.
int groupBoxOverflow(const QGroupBox& group, const QFontMetrics& metrics, const QString& text) {
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  // initFrom took the widget's present font; the title has to be laid out in the font being tried.
  option.fontMetrics = metrics;
  option.text = text;
  option.textAlignment = group.alignment();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const QRect label =
      group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
  const int margin = label.left();
  return metrics.horizontalAdvance(text) - (group.width() - 2 * margin);
}

// Without wrapping only the width counts. With it the worse direction decides: a box of 100 by 30
// and a need of 90 by 45 give max(-10, 15) = 15. The width still matters there, since a single
// long word cannot wrap.
int labelOverflow(const QLabel& label, const QFontMetrics& metrics, const QString& text) {
  const QRect box = label.contentsRect();
  if (!label.wordWrap()) return metrics.horizontalAdvance(text) - box.width();
  const QRect needed = metrics.boundingRect(box, int(label.alignment()) | Qt::TextWordWrap, text);
  return std::max(needed.width() - box.width(), needed.height() - box.height());
}

}  // namespace

int overflow(const QWidget& widget, const QFontMetrics& metrics, const QString& text) {
  if (auto* label = qobject_cast<const QLabel*>(&widget))
    return labelOverflow(*label, metrics, text);
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
    return buttonOverflow(*button, metrics, text);
  if (auto* group = qobject_cast<const QGroupBox*>(&widget))
    return groupBoxOverflow(*group, metrics, text);
  return 0;
}

// Goes through descendants at any depth, hidden ones too, so a group that is shown later is
// measured as well. The result borrows the widget pointers and must not outlive the widgets.
std::vector<Caption> shownCaptions(const QWidget& top) {
  std::vector<Caption> out;
  for (const QWidget* w : top.findChildren<const QWidget*>()) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) text = group->title();
    if (!text.isEmpty()) out.push_back({w, text});
  }
  return out;
}

namespace {

std::vector<QFont> candidates() {
  std::vector<QFont> out;
  if (QFontDatabase::families().contains(kDesignFamily)) {
    QFont design(kDesignFamily);
    design.setPointSizeF(kDesignPointSize);
    out.push_back(design);
  }
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // The general face comes at 8.25 points uncondensed, then condensed at 8.25, 8, 7.5 and 7. These
  // five are added unconditionally, so the list is not empty and chooseFont may take its back().
  for (double size : {kDesignPointSize, 8.0, 7.5, 7.0}) {
    QFont f = general;
    f.setPointSizeF(size);
    if (size == kDesignPointSize) out.push_back(f);
    f.setStretch(QFont::SemiCondensed);
    out.push_back(f);
  }
  return out;
}

bool allFit(const std::vector<Caption>& captions, const QFontMetrics& metrics) {
  return std::all_of(captions.begin(), captions.end(), [&metrics](const Caption& c) {
    return overflow(*c.widget, metrics, c.text) <= 0;
  });
}

}  // namespace

// The metrics are taken for the device, so point sizes become pixels at its resolution. The
// widgets need their final sizes by now, as the boxes are read from them.
QFont chooseFont(const std::vector<Caption>& captions, const QPaintDevice* device) {
  const std::vector<QFont> fonts = candidates();
  for (const QFont& font : fonts)
    if (allFit(captions, QFontMetrics(font, device))) return font;
  std::fprintf(stderr,
               "Demoshell: no installed font fits every caption, so some are cut; installing "
               "the package fonts-wine gives the face the window was made for.\n");
  return fonts.back();
}

}  // namespace captions
