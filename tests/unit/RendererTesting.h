// SPDX-License-Identifier: MIT
// What the renderer tests share: readable recorded calls, and a control whose gradient table
// tells every entry apart, standing still so that only the procedure under test draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/VisuTestAccess.h"

namespace renderer_testing {

using host::RecordingSurface;
using Op = RecordingSurface::Op;
using Call = RecordingSurface::Call;

inline std::string describe(const Call& c) {
  static const char* const names[] = {"Move",   "SetSize",      "SetScaleWidth", "SetScaleHeight",
                                      "Cls",    "Line",         "Box",           "PSet",
                                      "Circle", "SetBackColor", "SetPicture"};
  char text[160];
  std::snprintf(text, sizeof text, "%s(%.9g, %.9g, %.9g, %.9g) #%08X", names[int(c.op)], c.x1, c.y1,
                c.x2, c.y2, unsigned(c.colour));
  return text;
}

inline std::vector<std::string> describeAll(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(describe(c));
  return out;
}

inline Call line(float x1, float y1, float x2, float y2, host::OLE_COLOR colour) {
  return RecordingSurface::call(Op::Line, x1, y1, x2, y2, colour);
}

// Gradient entry k is told apart from every other entry and from the other colours.
constexpr host::OLE_COLOR G(int k) {
  return 0x00A00000u + host::OLE_COLOR(k);
}

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() {
    c.site.setPrintMessages(false);
    c.start();
    c.site.hide();  // no ticks: only the procedures under test draw
    for (int k = 0; k <= VisuState::kTableTop; ++k) s().GradientTable[k] = G(k);
    s().ColorDrawType = d_type_drawcolor::Gradient;
    pic().clearCalls();
  }
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  RecordingSurface& pic() { return static_cast<RecordingSurface&>(c.visu->picMainSurface()); }
  void setBands(double v) {
    for (int k = 1; k <= VisuState::kBands; ++k) s().BandLevels[k] = v;
  }
  // Ten frames of each renderer, in the table and random colourings, allocate nothing.
  void expectDrawingAllocatesNothing(std::initializer_list<void (*)(Visu&)> renderers) {
    pic().setRecording(false);
    for (auto mode : {d_type_drawcolor::Gradient, d_type_drawcolor::RandomColor}) {
      s().ColorDrawType = mode;
      const std::uint64_t before = testing_support::allocationCount();
      for (int frame = 0; frame < 10; ++frame)
        for (auto renderer : renderers) renderer(*c.visu);
      EXPECT_EQ(testing_support::allocationCount() - before, 0u);
    }
  }
  HeadlessControl c;
};

}  // namespace renderer_testing
