// SPDX-License-Identifier: MIT
#include "tools/visu/Help.h"

#include "control/interface/VisuProperties.h"

namespace {

// Each text starts with its usage lines and ends with its options; the manual page and the
// completion read the options from the lines that start with two blanks and a dash.
constexpr CommandHelp kCommands[] = {
    {"bands",
     "  bands READING...      the 50 band values a control computes for each meter reading\n"
     "  bands -               the same, one reading per line of standard input\n"
     "  bands --bands spectrum SIGNAL...\n"
     "                        the 50 bands of the spectrum a control draws for each signal\n",
     R"(Usage: visu bands READING...
       visu bands -
       visu bands --bands spectrum SIGNAL...
For each meter reading (a signed 32-bit integer, as the mixer's peak meter reports it, full
scale -32768..32767) runs a real control on the virtual clock until one frame has used it and
prints the 50 band values, separated by single spaces, each as the shortest decimal text that
reads back to the same number. With - it reads one reading per line of standard input.
A reading that is not a 32-bit integer stops it with exit status 2.

With --bands spectrum the control draws the spectrum of a sound instead of the band rule, and
each argument is a signal: tone:HZ[:DB] (a sine, DB at most 0, full scale by default),
noise[:DB] (white noise), silence, or a sound file. A generated signal gives one line, the
frame after it has played for a second; a sound file gives one line for every frame over the
whole file (40 a second). The spectrum's bands run from 0 to 99.

Options:
  --bands BANDS         rule: the band rule on meter readings (the default); spectrum: the
                        spectrum of the signals
  -h, --help            show this text
)"},
    {"run",
     "  run [OPTIONS]         run a control on a virtual clock; write its picture, state and\n"
     "                        trace\n",
     R"(Usage: visu run [OPTIONS]
Creates one control as "Visualization.Visu" from the registry ("visu register"), runs it on a
virtual clock with a scripted mixer and writes what it drew and what it holds.

Options:
  --size WxH            surface size in pixels (default 400x200; 15 twips a pixel)
  --set NAME=VALUE      set a property through its setter, in order; repeatable. VALUE is a
                        number (decimal, 1e2, 0x or &H hex), True or False, an enumeration
                        name (VisualizationType=Sonar) or a colour as #RRGGBB
  --reading R           the meter reading every poll sees (default 0)
  --readings FILE       one reading per poll, the last one repeating (- for standard input);
                        at most 64 MiB of text
  --ms N                virtual milliseconds to run (default 1000)
  --png FILE            what the visible surface shows at the end
  --state FILE          properties, level, bands, peaks, tables and what the host saw, as
                        JSON (- for standard output)
  --trace FILE          one JSON line per frame (- for standard output)
  --bag FILE            read the properties from a property-bag file
  --save-bag FILE       write the properties to a property-bag file at the end
  --picture FILE        an image file of at most 32 MiB, put by reference into
                        BackgroundPicture
  --bands BANDS         rule: the band rule (the default); spectrum: the spectrum of the
                        --signal's samples in its place (the refresh type WaveVolumeRefresh
                        still shows the level)
  --signal SIGNAL       the sound the control hears: tone:HZ[:DB], noise[:DB], silence or a
                        sound file. Its 20 ms peaks are the meter readings (so not with
                        --reading or --readings); with --bands spectrum its samples make the
                        bands. Without it the spectrum hears silence
  --auto-sensitivity    with --bands spectrum: lift quiet sound towards the top, by up to
                        30 dB (3 dB a second), and lower the gain at once for loud sound
  -h, --help            show this text
No output may be one of the input files, except that --save-bag may write into the --bag
file. A value the control refuses (RefreshSpeed=0) stops the run with exit status 2.
)"},
    {"render",
     "  render SOUND --out OUTPUT [OPTIONS]\n"
     "                        play a sound file through a control and write what it draws as\n"
     "                        an animated PNG, a GIF, PNG frames or a video\n",
     R"(Usage: visu render SOUND --out OUTPUT [OPTIONS]
       visu render --out OUTPUT [OPTIONS] -- SOUND
Plays a sound file (WAV, FLAC, Ogg Vorbis or another format libsndfile reads; - for standard
input, also a pipe) through a control on a virtual clock and writes the pictures it draws.
Every 20 ms poll reads the loudest channel's peak over those 20 ms, full scale 32767, as the
live meter does; the control runs its usual frame cycle on those readings. The sound ends
where its samples end, whatever its header says, and at most 24 hours are played. After --
every argument is the sound file, also one that starts with a dash.

Options:
  --out OUTPUT          where to write: NAME.apng or NAME.png (animated PNG), NAME.gif,
                        NAME.mp4 (a video with the sound; needs ffmpeg), or a folder, written
                        as DIR/, for one PNG a frame (the folder must be new or empty). The
                        output appears only when it is complete, never in place of the sound
                        file, and a file it replaces keeps its permissions. A video's odd width
                        or height gets a black column or row (H.264 needs even sizes)
  --size WxH            the control in pixels (default 400x200)
  --set NAME=VALUE      set a property as "visu run" does, in order; repeatable
  --fps N               frames a second in the output, 1 to 1000. By default one output
                        frame for each frame the control draws: 1000/RefreshSpeed, 40 at the
                        default RefreshSpeed of 25 ms. Each output frame is the picture the
                        control shows at its moment, so an N above 1000/RefreshSpeed repeats
                        pictures and one below leaves some out. A GIF takes at most 50 (its
                        delays are in hundredths): a faster control is shown 50 times a second
  --from SECONDS        start this far into the sound (default 0)
  --to SECONDS          end there (default: the end of the sound)
  --bands BANDS         rule: the band rule on the readings (the default); spectrum: the
                        spectrum of the sound, each 20 ms poll analysing the latest 2048
                        samples up to its moment
  --auto-sensitivity    with --bands spectrum: lift quiet sound towards the top, by up to
                        30 dB (3 dB a second), and lower the gain at once for loud sound
  --quiet               print no progress
  -h, --help            show this text
)"},
    {"palette",
     "  palette fire          the 101 entries of the fire palette, one colour per line\n"
     "  palette gradient COLOUR\n"
     "                        the 101 entries of the gradient palette built from COLOUR\n",
     R"(Usage: visu palette fire
       visu palette gradient COLOUR
Prints the 101 entries of a real control's fire table, or of the gradient table it builds from
COLOUR (a 32-bit integer in decimal or 0x hex), one decimal colour (0x00BBGGRR) per line.

Options:
  -h, --help            show this text
)"},
    {"register", "  register [LIBRARY]    record the control library in the registry\n",
     R"(Usage: visu register [LIBRARY]
Records the control library (by default the one built with this tool) with its control class,
property pages and type library in the registry: $XDG_CONFIG_HOME/visualization/registry, or
the file the environment variable VISUALIZATION_REGISTRY names.

Options:
  -h, --help            show this text
)"},
    {"unregister", "  unregister [LIBRARY]  remove the library's classes from the registry\n",
     R"(Usage: visu unregister [LIBRARY]
Removes the classes of the control library (by default the one built with this tool) from the
registry that "visu register" writes.

Options:
  -h, --help            show this text
)"},
    {"meter", "  meter [OPTIONS]       what a control reads from the sound server, every 20 ms\n",
     R"(Usage: visu meter [OPTIONS]
Opens the level source the way a control does and prints one line per 20 ms poll with the
meter reading (MeterValue) and the level the bands use (WaveLevel). While no server answers,
or the output is not there, it reads silence, says why on standard error and picks the level
up once it comes. When the mixer cannot be opened at all (an address the sound library does
not understand) it prints the control's message and the cause, and exits with status 1.

Options:
  --seconds N           how long to run, 1 to 86400 (default 10)
  --server ADDRESS      the sound server, such as unix:/run/user/1000/pulse/native (default:
                        PULSE_SERVER, then the user's own server)
  --sink NAME           the output to listen to (default: the server's default output);
                        the same as --source output:NAME
  --source SOURCE       what to listen to (default: VISU_SOURCE, else the output VISU_SINK
                        names, else the server's default output), one of:
                          (empty), output   the default output, followed when it changes
                          output:NAME       the output of that name
                          input             the default input
                          input:NAME        the input of that name
                          app:NAME          what the application of that name plays
                          pid:N             what the process N plays
  --list-sources        list the outputs, inputs and playing applications, with what to
                        write to choose each, and exit
  --latency WHEN        hold the readings back to be in step with what is heard: off (the
                        default), auto (by the latency the server reports for the output,
                        followed as it changes) or a number of milliseconds up to 2000; a
                        delay is a whole number of 20 ms polls
  --timestamps          start each line with the seconds since the start
  --json                one JSON object a poll instead of text
  --sleep-when-idle     poll and print nothing while the source plays nothing, as the
                        server says, until a stream starts or the time is up; each
                        sleep and wake is said on standard error
  -h, --help            show this text
)"},
    {"signal", "  signal [--seconds N]  a music-like test signal, raw stereo float32 at 44.1 kHz\n",
     R"(Usage: visu signal [--seconds N]
Writes a music-like test signal as raw stereo 32-bit float samples at 44.1 kHz to standard
output, until the reader stops or for N seconds:
  visu signal | pacat --raw --format=float32le --channels=2 --rate=44100

Options:
  --seconds N           how many seconds of signal, a positive number (default: no end)
  -h, --help            show this text
)"},
    {"typelib", "  typelib               print the library's type description\n",
     R"(Usage: visu typelib
Prints the library's type description: its classes, interfaces with their dispatch
identifiers, events and enumerations.

Options:
  -h, --help            show this text
)"},
    {"help", "  help [COMMAND]        show this text, or the options of one command\n",
     R"(Usage: visu help [COMMAND]
Shows the list of commands, or the help text of one command.
)"},
};

}  // namespace

// Finds a command's help by scanning kCommands for an exact name: "render" matches, "Render" and
// "rend" do not. The pointer leads into the constant table, so it stays valid for the life of the
// program and the caller must not free it.
const CommandHelp* findCommandHelp(std::string_view name) {
  // The loop variable has to be a reference, because its address is returned. A copy would be gone
  // once the function returns, leaving the caller with a dangling pointer.
  for (const CommandHelp& c : kCommands)
    if (c.name == name) return &c;
  // Null is the answer for a name that is not in the table, the empty name included. A caller has
  // to test for it before going on to commandHelpText, which takes a reference.
  return nullptr;
}

// Joins a fixed head, the summaries from kCommands and a fixed tail. The command list follows the
// order of the table, from bands to help, so a new entry there shows up here without a change to
// this function; the exit statuses, environment variables and examples are written out by hand and
// have to be kept up with the commands.
std::string overviewHelp() {
  // Adjacent literals are joined with nothing between them, so each line brings its own \n. The
  // head ends right after "Commands:" and its line end, which puts the first summary at the start
  // of a line.
  std::string text =
      "Usage: visu COMMAND [ARGUMENTS]\n"
      "The command-line companion of the Visualization control: runs the control without a\n"
      "window, shows what it reads from the sound server, renders sound files to animations\n"
      "and records the control library in the registry.\n"
      "\n"
      "Commands:\n";
  // Summaries go in as they stand, with no separator. Each must therefore start with its own two
  // blanks and end with a line end, or it would run into the next one; a summary of several lines,
  // such as the one of bands, holds its inner line ends and indentation too.
  for (const CommandHelp& c : kCommands) text += c.summary;
  // The leading line end makes the blank line that closes the command list. The meanings given
  // below for statuses 1 and 2 are the ones reportFailure applies: 2 for UsageError, DispatchError
  // and ConversionError, 1 for other exceptions. A change to that sorting has to be made in this
  // text as well.
  text +=
      "\n"
      "Options:\n"
      "  -h, --help            show this text\n"
      "  --version             show the version\n"
      "\n"
      "\"visu help COMMAND\" or \"visu COMMAND --help\" shows the options of one command.\n"
      "\n"
      "Exit status:\n"
      "  0                     done\n"
      "  1                     a failure: a file that cannot be read or written, a control that\n"
      "                        cannot be created, no sound server\n"
      "  2                     a command line it does not understand, or a value the control\n"
      "                        refuses\n"
      "  128+N                 ended by signal N; visu render removes its unfinished output\n"
      "                        first (130 after Ctrl-C, 129 when the terminal closes)\n"
      "\n"
      "Environment:\n"
      "  VISUALIZATION_REGISTRY\n"
      "                        the registry file, in place of the default one\n"
      "  XDG_CONFIG_HOME, HOME\n"
      "                        where the default registry lies: $XDG_CONFIG_HOME, else\n"
      "                        $HOME/.config\n"
      "  PULSE_SERVER          the sound server visu meter listens to without --server (else\n"
      "                        the user's own, in $XDG_RUNTIME_DIR/pulse)\n"
      "  VISU_SOURCE           what visu meter, Demoshell and programs embedding the\n"
      "                        Visualization widget listen to when not told (--source; the\n"
      "                        spellings are in visu meter --help)\n"
      "  VISU_SINK             the output they listen to when VISU_SOURCE is unset\n"
      "  PATH                  where visu render finds ffmpeg, for videos\n"
      "\n"
      "Files:\n"
      "  $XDG_CONFIG_HOME/visualization/registry\n"
      "                        the registry: which library holds \"Visualization.Visu\" and its\n"
      "                        pages; written by visu register, read by visu run and Demoshell\n"
      "  *.bag                 property-bag files (visu run --bag, --save-bag): one [Section]\n"
      "                        of Key = Value lines per control, UTF-8 text\n"
      "\n"
      "Examples:\n"
      "  visu register\n"
      "  visu meter --seconds 5 --timestamps\n"
      "  visu run --set VisualizationType=Sonar --reading 20000 --png sonar.png\n"
      "  visu render song.flac --out song.gif --size 100x33 --set VisualizationType=Bar\n"
      "  visu signal | pacat --raw --format=float32le --channels=2 --rate=44100\n";
  return text;
}

// Returns the command's text from the table, and for run and render adds the names of the
// control's properties, which their --set option takes. The names come from kVisuProperties rather
// than from the written text, so the list follows that table. They are set as a paragraph, broken
// between names to keep lines within 92 columns.
std::string commandHelpText(const CommandHelp& help) {
  // Works on a copy, since the table entry is constant and the property list is appended below.
  std::string text(help.text);
  // These names have to match the ones in kCommands. If a command is renamed there but not here,
  // its help loses the property list with no error, and another command that takes --set has to be
  // added to this condition to show the list.
  if (help.name == "run" || help.name == "render") {
    // Both texts end with a line end already, so the one that starts this literal leaves a blank
    // line above the heading. The single blank at the end is half of the indentation: each name
    // brings a blank in front of it, so the first name on a line stands two blanks in.
    text += "\nProperties:\n ";
    // The number of characters already on the current line, starting at 1 for the blank that ends
    // the literal above. It must be set back whenever a new line is begun.
    std::size_t column = 1;
    for (const VisuPropertyInfo& info : kVisuProperties) {
      // The sum is the line's length once a blank and the name are added. At column 80 a name of
      // 11 characters makes 92 and still fits; one of 12 makes 93 and moves to the next line.
      // Names are not split, so a name longer than 90 would exceed the limit even on a line of its
      // own. Sizes are in bytes, which equal columns for ASCII names.
      if (column + 1 + info.name.size() > 92) {
        // Breaks the line before the name that does not fit. Since the separating blank is written
        // in front of a name and not after it, the line just finished has no trailing blank.
        text += "\n ";
        column = 1;
      }
      text += ' ';
      text += info.name;
      // Must add the same amount as the check above counts, the blank and the name. After a break,
      // VisualizationType with its 17 characters takes the column from 1 to 19.
      column += 1 + info.name.size();
    }
    // The loop leaves the last line of names open; this ends it, so the text can be printed as it
    // is.
    text += '\n';
  }
  return text;
}

// Gives the complete line for --version, line end included.
std::string versionText() {
  // VISU_VERSION has to be a macro that expands to a string literal, because the three pieces are
  // joined at compile time; a bare number would not compile. The blank between the first literal
  // and the macro is needed too: without it the name would be read as a suffix of the literal.
  return "visu (Visualization) " VISU_VERSION "\n";
}

// Tells whether -h or --help stands anywhere among the arguments, not just in front: "--size
// 100x33 -h" gives true. It compares whole arguments, so --helpful does not count, nor does -h
// joined to other letters. With no arguments the answer is false.
bool asksForHelp(std::span<const std::string_view> args) {
  for (std::string_view a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// Tells an option from a value that happens to start with a dash. A lone - (standard input) and
// negative numbers such as -32768 or -.5 are values; -x, --bands and a bare -- count as options.
// bandsCommand relies on this to let negative meter readings through to parseReading while it
// stops at a mistyped option.
bool looksLikeOption(std::string_view arg) {
  // The length test has to come first: it keeps arg[0] and arg[1] from being read in an empty or
  // one-character argument, where they would be out of range. Comparing with '0' and '9' directly
  // works for negative char values as well, for which std::isdigit would be undefined.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// Builds the message without printing it; the caller writes it to standard error and chooses the
// exit status, as bandsCommand does with 2. For bands and --foo it reads: visu bands: unknown
// option "--foo"; "visu bands --help" lists the options.
std::string unknownOption(std::string_view command, std::string_view option) {
  // The message carries its own "visu COMMAND: " prefix and line end, so it is meant for
  // std::fputs as it stands. Passing it through a function that adds the prefix, such as fail in
  // the bands command, would print both twice.
  return "visu " + std::string(command) + ": unknown option \"" + std::string(option) +
         "\"; \"visu " + std::string(command) + " --help\" lists the options.\n";
}
