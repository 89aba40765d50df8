// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

// The help texts of visu and its commands, in one place: the program prints them, and the
// build turns them into the manual page and the shell completion.
struct CommandHelp {
  std::string_view name;
  std::string_view summary;  // the command's lines in the overview, already indented
  std::string_view text;     // what "visu help NAME" prints
};

// The entry of that command, or null.
const CommandHelp* findCommandHelp(std::string_view name);

// "visu --help": every command in a line or two.
std::string overviewHelp();
// "visu help NAME" and "visu NAME --help".
std::string commandHelpText(const CommandHelp& help);
// "visu --version".
std::string versionText();

// True when the arguments ask for help: --help or -h among them.
bool asksForHelp(std::span<const std::string_view> args);

// An argument that starts like an option (-x, --name) rather than a number or a file.
bool looksLikeOption(std::string_view arg);

// The error for an argument that looks like an option the command does not know; the caller
// exits with 2 after printing it.
std::string unknownOption(std::string_view command, std::string_view option);
