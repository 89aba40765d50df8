// SPDX-License-Identifier: MIT
// visu: the command-line companion of the visualizer control.
#include <cstdio>
#include <string_view>
#include <vector>

#include "control/library/TypeLibrary.h"
#include "tools/visu/Commands.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "Usage: visu COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n"
      "  bands READING...   print the 50 band values a control computes for each meter\n"
      "                     reading (a signed 32-bit integer), one line per reading\n"
      "  bands -            the same, one reading per line of standard input\n"
      "  run [OPTIONS]      run a control on a virtual clock; writes PNG, state and trace\n"
      "                     (visu run --help lists the options)\n"
      "  palette fire       the 101 entries of the fire palette, one colour per line\n"
      "  palette gradient COLOUR\n"
      "                     the 101 entries of the gradient palette built from COLOUR\n"
      "  register [LIBRARY] record the control library in the registry (by default the one\n"
      "                     built with this tool); VISUALIZATION_REGISTRY names another file\n"
      "  unregister [LIBRARY]\n"
      "                     remove the library's classes from the registry\n"
      "  meter [--seconds N]\n"
      "                     what a control reads from the default output, every 20 ms\n"
      "  signal [--seconds N]\n"
      "                     a music-like test signal as raw stereo float32 at 44.1 kHz on\n"
      "                     standard output (for pacat)\n"
      "  typelib            print the library's type description\n"
      "  help               show this text\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(stderr);
    return 2;
  }
  std::string_view command = args.front();
  std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
  if (command == "bands") return bandsCommand(rest);
  if (command == "run") return runCommand(rest);
  if (command == "palette") return paletteCommand(rest);
  if (command == "register") return registerCommand(rest);
  if (command == "signal") return signalCommand(rest);
  if (command == "unregister") return unregisterCommand(rest);
  if (command == "meter") return meterCommand(rest);
  if (command == "typelib" && rest.empty()) {
    std::fputs(typelib::describe(typelib::visualization()).c_str(), stdout);
    return 0;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    usage(stdout);
    return 0;
  }
  std::fprintf(stderr, "visu: unknown command \"%.*s\"; run \"visu help\" for the list.\n",
               int(command.size()), command.data());
  return 2;
}
