// SPDX-License-Identifier: MIT
// visu: the command-line companion of the visualizer control.
#include <cstdio>
#include <string_view>
#include <vector>

#include "control/library/TypeLibrary.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"

namespace {

// Picks the command named by the first argument and runs it with the rest. main() answers the
// general help and version options itself, then looks the name up in kCommands; a request for help
// after a command's name prints that command's text instead of running it. Results go to standard
// output, complaints to standard error, and wrong usage returns 2.
int typelibCommand(std::span<const std::string_view> args) {
  if (!args.empty()) {
    if (looksLikeOption(args[0]))
      std::fputs(unknownOption("typelib", args[0]).c_str(), stderr);
    else
      std::fputs("visu typelib: it takes no arguments.\n", stderr);
    return 2;
  }
  std::fputs(typelib::describe(typelib::visualization()).c_str(), stdout);
  return 0;
}

int helpCommand(std::span<const std::string_view> args) {
  if (args.empty()) {
    std::fputs(overviewHelp().c_str(), stdout);
    return 0;
  }
  // Null for an unknown name and also for more than one argument.
  const CommandHelp* help = args.size() == 1 ? findCommandHelp(args[0]) : nullptr;
  if (!help) {
    std::fprintf(stderr, "visu help: no command \"%.*s\"; \"visu help\" lists them.\n",
                 int(args[0].size()), args[0].data());
    return 2;
  }
  std::fputs(commandHelpText(*help).c_str(), stdout);
  return 0;
}

struct Command {
  std::string_view name;
  int (*run)(std::span<const std::string_view>);
};

// A new command needs a row here and an entry that findCommandHelp() finds, because main() uses
// that result directly.
constexpr Command kCommands[] = {
    {"bands", bandsCommand},     {"run", runCommand},           {"render", renderCommand},
    {"palette", paletteCommand}, {"register", registerCommand}, {"unregister", unregisterCommand},
    {"meter", meterCommand},     {"signal", signalCommand},     {"typelib", typelibCommand},
    {"help", helpCommand},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(overviewHelp().c_str(), stderr);
    return 2;
  }
  std::string_view name = args.front();
  std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
  if (name == "--help" || name == "-h") return helpCommand({});
  if (name == "--version") {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    // Asked before the command runs, so its other arguments are not looked at.
    if (asksForHelp(rest)) {
      std::fputs(commandHelpText(*findCommandHelp(name)).c_str(), stdout);
      return 0;
    }
    return command.run(rest);
  }
  if (looksLikeOption(name))
    std::fprintf(stderr, "visu: unknown option \"%.*s\"; \"visu --help\" lists the options.\n",
                 int(name.size()), name.data());
  else
    std::fprintf(stderr, "visu: unknown command \"%.*s\"; \"visu help\" lists the commands.\n",
                 int(name.size()), name.data());
  return 2;
}
