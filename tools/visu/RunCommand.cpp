// SPDX-License-Identifier: MIT
// visu run: one control on the virtual clock, and what it drew and holds at the end.
#include <QBuffer>
#include <QString>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "control/interface/VisuProperties.h"
#include "control/library/TypeLibrary.h"
#include "headless/HeadlessControl.h"
#include "platform/host/BagFile.h"
#include "platform/host/Conversion.h"
#include "platform/host/SafeFile.h"
#include "platform/qt/PictureFile.h"
#include "platform/qt/PngPictureCodec.h"
#include "platform/qt/RasterSurface.h"
#include "tools/visu/Arguments.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Json.h"
#include "tools/visu/PendingOutput.h"
#include "tools/visu/PropertySettings.h"
#include "tools/visu/Readings.h"
#include "tools/visu/SampleSignal.h"

namespace {

// Runs one control without a window for a set stretch of virtual time and writes what it drew,
// holds and reported. The options become a RunOptions, whose files are read before the control
// starts; then the control takes its stored properties, the picture and the settings, in that
// order. Advancing the clock does the actual run, during which observers on the site gather the
// trace. The bag, picture, state and trace are written only afterwards, so they show the end of
// the run, and a failure at any step goes through reportFailure.
constexpr int kTwipsPerPixel = 15;

// An empty optional means the option was not given, which keeps "--reading 0" apart from no
// reading and tells runCommand which outputs to write.
struct RunOptions {
  int width = 400, height = 200;
  std::vector<PropertySetting> sets;
  std::optional<std::int32_t> reading;
  std::optional<std::string> readingsFile;
  std::int64_t ms = 1000;
  std::optional<std::string> png, state, trace, bag, saveBag, picture;
  BandsOption bands = BandsOption::Rule;
  std::optional<std::string> signal;
  spectrum::SpectrumSettings spectrum;
};

// Takes options only: an argument that is none of the names below is an error, with or without a
// dash. Repeated options replace the earlier value, except --set, which collects. Conflicts are
// checked after the loop, so they do not depend on the order.
RunOptions parseOptions(std::span<const std::string_view> args) {
  RunOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view opt = args[i];
    // Advances the loop's index past the value it returns, so a value that looks like an option is
    // still taken as a value.
    auto next = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError(std::string(opt) + " needs a value.");
      return args[++i];
    };
    if (opt == "--size") {
      const PixelSize size = parseSize(next());
      o.width = size.width;
      o.height = size.height;
    } else if (opt == "--set") {
      o.sets.push_back(parseSetArgument(next()));
    } else if (opt == "--reading") {
      std::string_view v = next();
      std::optional<std::int32_t> r = parseReading(v);
      if (!r) throw UsageError("--reading must be a 32-bit integer, not " + inQuotes(v) + ".");
      o.reading = *r;
    } else if (opt == "--readings") {
      o.readingsFile = std::string(next());
    } else if (opt == "--ms") {
      // Zero is allowed; the upper limit is one day of virtual time.
      o.ms = wholeNumber(next(), "--ms", 0, 86'400'000);
    } else if (opt == "--png") {
      o.png = std::string(next());
    } else if (opt == "--state") {
      o.state = std::string(next());
    } else if (opt == "--trace") {
      o.trace = std::string(next());
    } else if (opt == "--bag") {
      o.bag = std::string(next());
    } else if (opt == "--save-bag") {
      o.saveBag = std::string(next());
    } else if (opt == "--picture") {
      o.picture = std::string(next());
    } else if (opt == "--bands") {
      o.bands = parseBandsOption(next());
    } else if (opt == "--signal") {
      o.signal = std::string(next());
    } else if (opt == "--auto-sensitivity") {
      o.spectrum.autoSensitivity = true;
    } else {
      throw UsageError("unknown option " + inQuotes(opt) +
                       "; \"visu run --help\" lists the options.");
    }
  }
  if (o.reading && o.readingsFile) throw UsageError("give --reading or --readings, not both.");
  if (o.spectrum.autoSensitivity && o.bands != BandsOption::Spectrum)
    throw UsageError("--auto-sensitivity goes with --bands spectrum.");
  // The meter has one source of readings: a constant, a file or the signal.
  if (o.signal && (o.reading || o.readingsFile))
    throw UsageError(
        "give --signal or --reading(s), not both: the signal's peaks are the readings.");
  // No output may replace what is read; the bag a control was read from may be saved into.
  const std::pair<const char*, const std::optional<std::string>*> inputs[] = {
      {"the readings file", &o.readingsFile},
      {"the bag file", &o.bag},
      {"the picture", &o.picture},
      {"the signal", &o.signal}};
  // The tables hold pointers to the fields, so the loop below can tell by address which option a
  // pair stands for, whatever file names were given.
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--png", &o.png}, {"--state", &o.state}, {"--trace", &o.trace}, {"--save-bag", &o.saveBag}};
  // Tries every output against every input, skipping those not given. "--bag a --save-bag a"
  // passes, while "--bag a --png a" goes to the check.
  for (const auto& [option, output] : outputs)
    for (const auto& [role, input] : inputs)
      if (output->has_value() && input->has_value() && !(input == &o.bag && output == &o.saveBag))
        refuseOutputOntoInput(option, **output, role, **input);
  return o;
}

// Limits on what run reads, so that a device or an endless pipe given as a file ends with a
// message instead of taking all memory.
constexpr std::size_t kMaxReadingsBytes = 64u << 20;

// Drops a remainder below one MiB; the limit above gives "64 MiB".
std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The contents of a file, or of standard input for "-", when no larger than maxBytes.
std::optional<std::string> readAtMost(const std::string& file, std::size_t maxBytes) {
  // No value means the file is too large, while a failed read arrives as a system_error;
  // readReadings words the two differently.
  return host::readFileAtMost(file == "-" ? "/dev/stdin" : file, maxBytes);
}

// One reading a line, in file order. A final newline adds no reading: "5\n7\n" and "5\n7" both
// give 5 and 7, and an empty file gives an empty list.
std::vector<std::int32_t> readReadings(const std::string& file) {
  const std::string name = file == "-" ? "standard input" : inQuotes(file);
  std::optional<std::string> text;
  try {
    text = readAtMost(file, kMaxReadingsBytes);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot read the readings file " + name + ": " + e.code().message() +
                             ".");
  }
  if (!text)
    throw std::runtime_error("the readings in " + name + " are more than " +
                             mebibytes(kMaxReadingsBytes) + ", the most --readings reads.");
  std::vector<std::int32_t> readings;
  std::string_view rest = *text;
  // Counts lines from 1, as the message for a bad line names them.
  for (long number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a newline this is the last line, and the whole rest goes; end + 1 would wrap to 0
    // there and the loop would not end.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::optional<std::int32_t> r = parseReading(line);
    if (!r)
      throw UsageError("line " + std::to_string(number) + " of " + name +
                       " is not a 32-bit integer: " + inQuotes(line) + ".");
    readings.push_back(*r);
  }
  return readings;
}

// Standard output for "-", else the named file, replaced whole: a failed write leaves the old
// file, and a replaced file keeps its permissions.
void writeText(const std::string& file, const std::string& text) {
  if (file == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0)
      throw std::runtime_error(std::string("cannot write to standard output: ") +
                               std::strerror(errno) + ".");
    return;
  }
  const auto fail = [&file](int error) {
    throw std::runtime_error("cannot write " + inQuotes(file) + ": " + std::strerror(error) + ".");
  };
  try {
    host::replaceFile(file, text);
  } catch (const std::system_error& e) {
    fail(e.code().value());
  }
}

// The length comes from the array's type, so no count can disagree with it. Passing 1 as first
// leaves out element 0 of an array that is used from 1.
template <std::size_t N>
void writeArray(JsonWriter& json, const auto(&values)[N], std::size_t first) {
  json.beginArray();
  for (std::size_t i = first; i < N; ++i) json.value(values[i]);
  json.endArray();
}

// The parameter is a reference to an array of exactly kBands + 1 elements, so the compiler refuses
// another length and the last index, kBands, is in range. Element 0 is not written. The trace uses
// this short form; the state uses writeTrack.
void writeTrackHeights(JsonWriter& json, const PeakMarker (&track)[VisuState::kBands + 1]) {
  json.beginArray();
  for (int i = 1; i <= VisuState::kBands; ++i) json.value(track[i].Height);
  json.endArray();
}

// Writes bands 1 to kBands in order, so the first object in the JSON array is band 1.
void writeTrack(JsonWriter& json, const PeakMarker (&track)[VisuState::kBands + 1]) {
  json.beginArray();
  for (int i = 1; i <= VisuState::kBands; ++i)
    json.beginObject()
        .key("Height")
        .value(track[i].Height)
        .key("FallSpeed")
        .value(track[i].FallSpeed)
        .key("HoldFrames")
        .value(track[i].HoldFrames)
        .endObject();
  json.endArray();
}

// Maps the control's event numbers to names for the state; a number without a case still gives a
// string, so the event is listed and not lost.
const char* eventName(int dispid) {
  switch (dispid) {
    case kDispidClick:
      return "Click";
    case kDispidDoubleClick:
      return "DoubleClick";
    case kDispidFramesPerSecond:
      return "FramesPerSecond";
  }
  return "unknown";
}

// A property as the host reads it: Booleans as true or false, pictures as their size or null,
// everything else as a number.
void writeValue(JsonWriter& json, const host::Variant& v) {
  // Only a Long becomes a number. A picture property that holds no picture passes the first test
  // but not the second, and ends as null like any other type.
  if (v.isBoolean())
    json.value(v.asBoolean() != host::False);
  else if (v.isLong())
    json.value(v.asLong());
  else if (v.isPicture() && v.asPicture())
    json.beginObject()
        .key("width")
        .value(v.asPicture()->width())
        .key("height")
        .value(v.asPicture()->height())
        .endObject();
  else
    json.null();
}

// Properties are read through dispatch, as a host would get them, while the levels, tracks and
// tables come straight from the control's state. Notifications, events and messages are what the
// site recorded during the run. The calls on json must stay paired, since each begin opens a level
// that a later end closes.
std::string stateJson(const HeadlessControl& c) {
  const VisuState& s = c.control().state();
  JsonWriter json;
  json.beginObject().key("properties").beginObject();
  for (const VisuPropertyInfo& info : kVisuProperties) {
    json.key(info.name);
    writeValue(json, c.dispatch().get(dispidOf(info.id)));
  }
  json.endObject();
  json.key("MeterValue").value(s.MeterValue).key("WaveLevel").value(s.WaveLevel);
  json.key("BandLevels");
  // Starts at 1 because the bands count from 1; the two colour tables below are written from
  // element 0.
  writeArray(json, s.BandLevels, 1);
  json.key("PeakTrack1");
  writeTrack(json, s.PeakTrack1);
  json.key("PeakTrack2");
  writeTrack(json, s.PeakTrack2);
  json.key("PeakTrack3");
  writeTrack(json, s.PeakTrack3);
  json.key("GradientTable");
  writeArray(json, s.GradientTable, 0);
  json.key("FireTable");
  writeArray(json, s.FireTable, 0);
  json.key("FrameCount").value(s.FrameCount);
  json.key("notifications").beginArray();
  for (const std::string& key : c.site.notifications()) json.value(key);
  json.endArray().key("events").beginArray();
  for (const host::SiteRecord& r : c.site.records()) {
    // The site records other things in the same list, so those are passed over.
    if (r.kind != host::SiteRecord::Kind::Event) continue;
    json.beginObject().key("name").value(eventName(r.dispid));
    // The argument is written only when there is exactly one and it is a Long; otherwise the event
    // appears with its name alone.
    if (r.dispid == kDispidFramesPerSecond && r.args.size() == 1 && r.args[0].isLong())
      json.key("optFps").value(r.args[0].asLong());
    json.endObject();
  }
  json.endArray().key("messages").beginArray();
  for (const std::string& m : c.site.messages()) json.value(m);
  json.endArray().endObject();
  return json.text() + "\n";
}

}  // namespace

// Returns 0, or the status reportFailure gives. Everything from the options to the last write is
// inside the try, so no exception leaves the command.
int runCommand(std::span<const std::string_view> args) {
  try {
    RunOptions o = parseOptions(args);
    std::vector<std::int32_t> readings;
    // Read before the control exists, so a bad line ends the command before anything has run.
    if (o.readingsFile) readings = readReadings(*o.readingsFile);

    HeadlessControl c(kTwipsPerPixel);
    // Each surface gets the same scale as the control. It is also what makes the cast to
    // RasterSurface further down valid.
    c.site.setSurfaceFactory([](std::string_view, bool) {
      return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
    });
    // The sound the control hears: its peaks are the meter's readings, and with the spectrum
    // its samples the bands'. Without one the spectrum hears silence.
    std::unique_ptr<SignalSpectrum> spectrum;
    std::unique_ptr<SampleSignal> signal;
    if (o.signal || o.bands == BandsOption::Spectrum)
      signal = SampleSignal::open(o.signal.value_or("silence"));
    // Must come before the signal is moved into the spectrum below. The readings cover the same
    // stretch of time the clock will advance.
    if (o.signal) readings = signal->readings(o.ms);
    // A file or signal gives a series, even if it is empty; otherwise one constant reading is
    // used, 0 by default.
    if (o.readingsFile || o.signal)
      c.device->setReadings(std::move(readings));
    else
      c.device->setReading(o.reading.value_or(0));

    std::string trace;
    std::int64_t frames = 0;
    // The frame's bands come from the level as the frame starts: a poll the frame's own event
    // processing runs changes it before the frame ends.
    double frameLevel = 0;
    // The observers are set before the control starts, so ticks from its start onwards reach them.
    if (o.trace) {
      c.site.setTickStartObserver([&](std::string_view timer) {
        if (timer == "Timer3") frameLevel = c.control().state().WaveLevel;
      });
      c.site.setTickObserver([&](std::string_view timer) {
        if (timer != "Timer3") return;
        const VisuState& s = c.control().state();
        // A disabled control adds no line and does not raise the count, so "frame" numbers the
        // lines written, from 1, and not the timer's ticks.
        if (s.Enabled == host::False) return;
        JsonWriter json;
        json.beginObject().key("frame").value(++frames).key("ms").value(c.clock.now());
        json.key("WaveLevel").value(frameLevel).key("BandLevels");
        writeArray(json, s.BandLevels, 1);
        json.key("PeakTrack1");
        writeTrackHeights(json, s.PeakTrack1);
        json.key("PeakTrack2");
        writeTrackHeights(json, s.PeakTrack2);
        json.key("PeakTrack3");
        writeTrackHeights(json, s.PeakTrack3);
        json.endObject();
        // One JSON object a line, gathered in memory and written after the run.
        trace += json.text();
        trace += '\n';
      });
    }

    qthost::PngPictureCodec codec;
    std::optional<host::MemoryPropertyBag> bag;
    // The control's section: the first of the file it was read from, saved under that name.
    std::string section;
    if (o.bag) {
      // Takes only the first section; its name and contents are moved out separately because the
      // name is needed again for --save-bag.
      host::BagSection read = std::move(readBagFile(*o.bag, codec).front());
      section = std::move(read.name);
      bag = std::move(read.bag);
    }
    host::PictureRef picture;
    if (o.picture) picture = qthost::loadPictureFile(*o.picture, "--picture");

    // Sizes go in as twips: the default 400 by 200 pixels become 6000 by 3000. A null bag stands
    // for no stored properties.
    c.startRegistered(typelib::kVisuProgId, bag ? &*bag : nullptr, o.width * kTwipsPerPixel,
                      o.height * kTwipsPerPixel);
    if (o.bands == BandsOption::Spectrum) {
      // The spectrum takes over the signal, so signal is null from here on. The source is attached
      // before the clock moves, so the advance below already runs with it.
      spectrum = std::make_unique<SignalSpectrum>(std::move(signal), c.clock, o.spectrum);
      c.control().setBandSource(&spectrum->source());
    }
    host::DispatchObject& dispatch = c.dispatch();
    if (picture) dispatch.putRef(dispatch.idOfName("BackgroundPicture"), host::Variant(picture));
    // Applied in command-line order after the bag and the picture, so a setting has the last word
    // over both, and a later setting over an earlier one.
    for (const PropertySetting& setting : o.sets) applySetting(dispatch, setting);
    // The run itself happens inside this call: the timers fire on the virtual clock, and the trace
    // grows through the observers.
    c.clock.advance(o.ms);

    if (o.saveBag) {
      host::BagSection saved{section, {}};
      c.control().WriteProperties(saved.bag);
      host::writeBagSection(*o.saveBag, saved, codec);
    }
    if (o.png) {
      const auto& surface = static_cast<const qthost::RasterSurface&>(c.control().picMainSurface());
      QByteArray png;
      // The picture is encoded in memory first, so a failed encoding does not touch the output
      // file.
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (!surface.qimage().save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the picture for " + inQuotes(*o.png) + ".");
      writeText(*o.png, png.toStdString());
    }
    // With "-" for several outputs they reach standard output in this order: picture, state,
    // trace.
    if (o.state) writeText(*o.state, stateJson(c));
    if (o.trace) writeText(*o.trace, trace);
    // The spectrum is declared after the control and so is destroyed first; detaching its source
    // leaves the control no pointer to it.
    c.control().setBandSource(nullptr);
    return 0;
  } catch (...) {
    return reportFailure("run");
  }
}
