// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <vector>

class QFontMetrics;
class QPaintDevice;
class QWidget;

// The window was laid out for one face at one size; where that face is missing its captions
// must still fit their boxes.
namespace captions {

inline constexpr char kDesignFamily[] = "Tahoma";
inline constexpr double kDesignPointSize = 8.25;

// The installed files of a free face with the design face's metrics (Debian's fonts-wine).
// Fontconfig does not list them, so the program loads them itself.
QStringList metricCompatibleFiles();

// Makes the design face available to this application when fontconfig does not know it and
// the files exist. True when the family can be used afterwards.
bool loadDesignFace(const QStringList& files = metricCompatibleFiles());

// Pixels by which the text, in the font of the metrics, is wider (or, word-wrapped, taller)
// than the box the widget draws its caption in: 0 or less when it fits. Knows labels, push
// buttons, check boxes, option buttons and group boxes; 0 for any other widget.
int overflow(const QWidget& widget, const QFontMetrics& metrics, const QString& text);

// One caption a widget shows, now or after a toggle.
struct Caption {
  const QWidget* widget;
  QString text;
};

// Every caption the widget and its children show now.
std::vector<Caption> shownCaptions(const QWidget& top);

// The first font in which every caption fits: the design face when it is available, then the
// general face of the desktop, its condensed cut, and smaller sizes of that. When none fits
// it says so on standard error and returns the last.
QFont chooseFont(const std::vector<Caption>& captions, const QPaintDevice* device);

}  // namespace captions
