// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>

// Each command takes its own arguments (after the command name) and returns the exit status.
int bandsCommand(std::span<const std::string_view> args);
int runCommand(std::span<const std::string_view> args);
int renderCommand(std::span<const std::string_view> args);
int paletteCommand(std::span<const std::string_view> args);
int signalCommand(std::span<const std::string_view> args);
int registerCommand(std::span<const std::string_view> args);
int unregisterCommand(std::span<const std::string_view> args);
int meterCommand(std::span<const std::string_view> args);
