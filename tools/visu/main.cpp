// SPDX-License-Identifier: MIT
// visu: the command-line companion of the visualizer control.
#include <cstdio>
#include <string_view>
#include <vector>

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
  if (command == "help" || command == "--help" || command == "-h") {
    usage(stdout);
    return 0;
  }
  std::fprintf(stderr, "visu: unknown command \"%.*s\"; run \"visu help\" for the list.\n",
               int(command.size()), command.data());
  return 2;
}
