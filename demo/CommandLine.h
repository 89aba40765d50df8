// SPDX-License-Identifier: MIT
#pragma once

#include "platform/mixer/SoundSource.h"

class QCoreApplication;

// What Demoshell was asked to do at start.
struct DemoOptions {
  bool printFps = false;       // every change of the frame-rate label on standard output
  bool properties = false;     // the control's property frame opens at start
  bool sleepWhenIdle = false;  // asleep while the source plays nothing
  mixer::SoundSource source;  // what the control meters: --source, else VISU_SOURCE, else VISU_SINK
  bool spectrum = false;      // --bands spectrum: the source's spectrum in place of the band rule
  bool autoSensitivity = false;  // the spectrum lifts quiet sound
};

// True when the command line asks only for text (help or version), which needs no display:
// the caller then starts Qt on the offscreen platform.
bool asksOnlyForText(int argc, char** argv);

// Reads the options from the application's arguments (Qt's own options already taken by the
// application). Help and version are printed and the process exits with status 0; an unknown
// option, a stray argument, a source that is none (or "pushed", which only a program that
// has samples can use), bands other than rule or spectrum, or --auto-sensitivity without the
// spectrum is named on standard error and the process exits with status 2.
DemoOptions parseDemoOptions(QCoreApplication& app);
