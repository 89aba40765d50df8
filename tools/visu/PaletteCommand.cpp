// SPDX-License-Identifier: MIT
// visu palette: the fire and gradient tables of a real control.
#include <cstdio>
#include <string>

#include "headless/HeadlessControl.h"
#include "platform/host/Conversion.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"

namespace {

int usageError(const std::string& message) {
  std::fprintf(stderr, "visu palette: %s\n", message.c_str());
  return 2;
}

// Taking the array by reference keeps its length in the type, so only a full table of kTableTop +
// 1 entries is accepted. One decimal number goes on each line.
void print(const host::OLE_COLOR (&table)[VisuState::kTableTop + 1]) {
  std::string out;
  for (host::OLE_COLOR entry : table) out += std::to_string(entry) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int paletteCommand(std::span<const std::string_view> args) {
  // Options are looked for before the argument count is checked, so an unknown one gets its own
  // message rather than the general usage line.
  for (std::string_view a : args)
    if (looksLikeOption(a)) {
      std::fputs(unknownOption("palette", a).c_str(), stderr);
      return 2;
    }
  if (args.size() == 1 && args[0] == "fire") {
    HeadlessControl c;
    c.visu = std::make_unique<Visu>(c.site);
    // The table is read from the control's own state, so Initialize has to run first.
    c.visu->Initialize();
    print(c.visu->state().FireTable);
    return 0;
  }
  if (args.size() == 2 && args[0] == "gradient") {
    // The colour is parsed before a control is built, so bad text ends with 2 and prints no table.
    std::optional<std::int32_t> colour = host::parseLongText(args[1]);
    if (!colour)
      return usageError("the colour must be a 32-bit integer in decimal or 0x hex, not \"" +
                        std::string(args[1]) + "\".");
    HeadlessControl c;
    c.visu = std::make_unique<Visu>(c.site);
    c.visu->Initialize();
    // The colour is set after Initialize and before the table is read; another order would not
    // print the table for this colour.
    c.visu->put_GradientColor(static_cast<host::OLE_COLOR>(*colour));
    print(c.visu->state().GradientTable);
    return 0;
  }
  return usageError("use \"visu palette fire\" or \"visu palette gradient COLOUR\".");
}
