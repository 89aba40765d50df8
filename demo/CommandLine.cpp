// SPDX-License-Identifier: MIT
#include "demo/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the program's arguments into DemoOptions, or ends the process. asksOnlyForText is a plain
// scan of argv that needs no application object, so it can run before one exists; parseDemoOptions
// then works on the arguments the application holds. It settles syntax errors and stray arguments
// first, then help and version, then the source and the bands, and sends each mistake through one
// lambda that prints it and exits.
const char* const kTextOnly[] = {"-h", "--help", "--help-all", "-v", "--version"};

}  // namespace

bool asksOnlyForText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // After a bare "--" the rest are positional arguments, even when they look like options.
    if (std::strcmp(argv[i], "--") == 0) return false;
    for (const char* option : kTextOnly)
      if (std::strcmp(argv[i], option) == 0) return true;
  }
  return false;
}

DemoOptions parseDemoOptions(QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shows one Visualization control in a window, with buttons for its looks, styles,\n"
      "colouring modes and colours, to try it while music plays. The level is the peak of\n"
      "the sound server's default output, or of the source chosen with --source; with\n"
      "--bands spectrum the bands show that source's spectrum.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption printFps(
      "print-fps", "Print every change of the frame-rate label on standard output.");
  const QCommandLineOption properties("properties", "Open the control's property frame at start.");
  const QCommandLineOption source(
      "source",
      "What to meter: output:NAME, input, input:NAME, app:NAME, pid:N or self (default: "
      "VISU_SOURCE, else the output VISU_SINK names, else the default output).",
      "SOURCE");
  const QCommandLineOption sleepWhenIdle(
      "sleep-when-idle",
      "Stop the control while the source plays nothing, as the sound server says, and start it "
      "again when a stream starts: no polls, frames or frame-rate reports meanwhile.");
  const QCommandLineOption bands(
      "bands",
      "What fills the bands: rule, the control's band rule from the peak level (the default), or "
      "spectrum, the real spectrum of the source's samples, recorded beside the meter.",
      "BANDS", "rule");
  const QCommandLineOption autoSensitivity(
      "auto-sensitivity",
      "Let the spectrum lift quiet sound by up to 30 dB (with --bands spectrum).");
  parser.addOption(printFps);
  parser.addOption(sleepWhenIdle);
  parser.addOption(properties);
  parser.addOption(source);
  parser.addOption(bands);
  parser.addOption(autoSensitivity);

  const QString name = QCoreApplication::applicationName();
  // Does not return, so the code after each check may rely on what was checked, such as chosen
  // holding a value.
  auto usageError = [&name](const QString& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qUtf8Printable(name),
                 qUtf8Printable(message), qUtf8Printable(name));
    std::exit(2);
  };
  // parse() only reports an error, whereas process() would end the program itself with status 1;
  // going through usageError first gives status 2.
  if (!parser.parse(app.arguments())) usageError(parser.errorText());
  if (!parser.positionalArguments().isEmpty())
    usageError(QString("Unexpected argument '%1': %2 takes options only.")
                   .arg(parser.positionalArguments().constFirst(), name));
  // Prints help or version and exits when asked.
  parser.process(app);
  // The first of --source, VISU_SOURCE and VISU_SINK that is given wins. VISU_SOURCE counts even
  // when set to nothing, while an empty VISU_SINK is passed over. The variable from keeps the
  // origin for the messages.
  QString text;
  QString from = "--source";
  if (parser.isSet(source)) {
    text = parser.value(source);
  } else if (qEnvironmentVariableIsSet("VISU_SOURCE")) {
    text = qEnvironmentVariable("VISU_SOURCE");
    from = "VISU_SOURCE";
  } else if (const QString sink = qEnvironmentVariable("VISU_SINK"); !sink.isEmpty()) {
    text = "output:" + sink;
    from = "VISU_SINK";
  }
  std::string error;
  const auto chosen = mixer::parseSoundSource(text.toStdString(), error);
  if (!chosen) {
    const QString why = QString::fromStdString(error);
    // Makes a sentence of the parser's message: "no such kind" from VISU_SOURCE would read "No
    // such kind (VISU_SOURCE)."
    usageError(why.left(1).toUpper() + why.mid(1) + " (" + from + ").");
  }
  if (chosen->kind == mixer::SoundSource::Kind::Pushed)
    usageError("The source \"pushed\" is samples a program hands to its widget; " + name +
               " has none (" + from + ").");
  // Without --bands this is the option's default, "rule", so the check below needs no isSet test.
  const QString bandsText = parser.value(bands);
  if (bandsText != "rule" && bandsText != "spectrum")
    usageError("The bands are rule or spectrum, not \"" + bandsText + "\" (--bands).");
  const bool spectrum = bandsText == "spectrum";
  if (parser.isSet(autoSensitivity) && !spectrum)
    usageError("--auto-sensitivity goes with --bands spectrum.");
  // The values are matched by position: they must follow the order of DemoOptions' members, and
  // two swapped flags would still compile.
  return {parser.isSet(printFps),
          parser.isSet(properties),
          parser.isSet(sleepWhenIdle),
          *chosen,
          spectrum,
          parser.isSet(autoSensitivity)};
}
