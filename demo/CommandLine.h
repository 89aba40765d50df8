// SPDX-License-Identifier: MIT
#pragma once

class QCoreApplication;

// What Demoshell was asked to do at start.
struct DemoOptions {
  bool printFps = false;    // every change of the frame-rate label on standard output
  bool properties = false;  // the control's property frame opens at start
};

// True when the command line asks only for text (help or version), which needs no display:
// the caller then starts Qt on the offscreen platform.
bool asksOnlyForText(int argc, char** argv);

// Reads the options from the application's arguments (Qt's own options already taken by the
// application). Help and version are printed and the process exits with status 0; an unknown
// option or a stray argument is named on standard error and the process exits with status 2.
DemoOptions parseDemoOptions(QCoreApplication& app);
