// SPDX-License-Identifier: MIT
#include "platform/qt/SystemColours.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace qthost {
namespace {

struct SystemColourEntry {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;  // NoRole: no such colour, always the fixed value
  QRgb fixed;                // the value without a QGuiApplication
};

// The system colours by the low byte of a reference, as palette roles. The fixed values form a
// light palette (window grey #EFEFEF, white base, black text, blue highlight), so drawings made
// without a running application, in tests and headless tools, are the same everywhere.
//
//  index  system colour               palette role (group)        fixed value
//  0      scroll bar                  Midlight                    #CACACA
//  1      desktop                     Dark                        #9F9F9F
//  2      active title bar            Highlight                   #308CC6
//  3      inactive title bar          Mid                         #B8B8B8
//  4      menu background             Window                      #EFEFEF
//  5      window background           Base                        #FFFFFF
//  6      window frame                Shadow                      #767676
//  7      menu text                   WindowText                  #000000
//  8      window text                 Text                        #000000
//  9      active title text           HighlightedText             #FFFFFF
//  10     active border               Window                      #EFEFEF
//  11     inactive border             Window                      #EFEFEF
//  12     application workspace       Dark                        #9F9F9F
//  13     highlight                   Highlight                   #308CC6
//  14     highlighted text            HighlightedText             #FFFFFF
//  15     button face                 Button                      #EFEFEF
//  16     button shadow               Dark                        #9F9F9F
//  17     disabled text               Text (Disabled)             #BEBEBE
//  18     button text                 ButtonText                  #000000
//  19     inactive title text         WindowText (Inactive)       #000000
//  20     button highlight            Light                       #FFFFFF
//  21     dark 3-D shadow             Shadow                      #767676
//  22     3-D light                   Midlight                    #CACACA
//  23     tooltip text                ToolTipText                 #000000
//  24     tooltip background          ToolTipBase                 #FFFFDC
//  25     (none)                      -                           #000000
//  26     hot-tracked item            Link                        #0000FF
//  27     active title gradient       Highlight                   #308CC6
//  28     inactive title gradient     Mid                         #B8B8B8
//  29     menu highlight              Highlight                   #308CC6
//  30     menu bar                    Window                      #EFEFEF
//
// Groups not named are Active. Palette colours are taken opaque; the surfaces have no alpha.
constexpr QPalette::ColorGroup A = QPalette::Active;
constexpr SystemColourEntry kTable[kSystemColourCount] = {
    {A, QPalette::Midlight, 0xFFCACACA},
    {A, QPalette::Dark, 0xFF9F9F9F},
    {A, QPalette::Highlight, 0xFF308CC6},
    {A, QPalette::Mid, 0xFFB8B8B8},
    {A, QPalette::Window, 0xFFEFEFEF},
    {A, QPalette::Base, 0xFFFFFFFF},
    {A, QPalette::Shadow, 0xFF767676},
    {A, QPalette::WindowText, 0xFF000000},
    {A, QPalette::Text, 0xFF000000},
    {A, QPalette::HighlightedText, 0xFFFFFFFF},
    {A, QPalette::Window, 0xFFEFEFEF},
    {A, QPalette::Window, 0xFFEFEFEF},
    {A, QPalette::Dark, 0xFF9F9F9F},
    {A, QPalette::Highlight, 0xFF308CC6},
    {A, QPalette::HighlightedText, 0xFFFFFFFF},
    {A, QPalette::Button, 0xFFEFEFEF},
    {A, QPalette::Dark, 0xFF9F9F9F},
    {QPalette::Disabled, QPalette::Text, 0xFFBEBEBE},
    {A, QPalette::ButtonText, 0xFF000000},
    {QPalette::Inactive, QPalette::WindowText, 0xFF000000},
    {A, QPalette::Light, 0xFFFFFFFF},
    {A, QPalette::Shadow, 0xFF767676},
    {A, QPalette::Midlight, 0xFFCACACA},
    {A, QPalette::ToolTipText, 0xFF000000},
    {A, QPalette::ToolTipBase, 0xFFFFFFDC},
    {A, QPalette::NoRole, 0xFF000000},
    {A, QPalette::Link, 0xFF0000FF},
    {A, QPalette::Highlight, 0xFF308CC6},
    {A, QPalette::Mid, 0xFFB8B8B8},
    {A, QPalette::Highlight, 0xFF308CC6},
    {A, QPalette::Window, 0xFFEFEFEF},
};

}  // namespace

QRgb systemColour(int index) {
  if (index < 0 || index >= kSystemColourCount) return 0xFF000000u;
  const SystemColourEntry& e = kTable[index];
  // Only a QGuiApplication has a palette of its own; a bare QCoreApplication has none.
  if (e.role == QPalette::NoRole || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return e.fixed;
  return QGuiApplication::palette().color(e.group, e.role).rgb() | 0xFF000000u;
}

}  // namespace qthost
