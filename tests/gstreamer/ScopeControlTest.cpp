// SPDX-License-Identifier: MIT
// The control as visuscope runs it, without a pipeline: what it keeps of the sound it measured.
#include "gstreamer/ScopeControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScopeControl, KeepsAtMostAMinuteOfReadingsTheControlDoesNotRead) {
  struct Case {
    bool enabled;
    std::size_t mostPending;  // over ten minutes of sound, a second of it at a time
  };
  for (const Case c : {Case{true, 49}, Case{false, 3000}}) {
    ScopeControl control(100, 33);
    EXPECT_EQ(control.put(VisuProperty::Enabled, host::Variant::boolean(c.enabled)), std::nullopt);
    const std::vector<std::int16_t> second(44100 * 2, 1000);
    std::size_t most = 0;
    for (int s = 0; s < 600; ++s) {
      control.addS16(second.data(), 44100, 2);
      for (int frame = 1; frame <= 40; ++frame) {
        control.frameAt(std::int64_t(s) * 1000 + frame * 25);
        most = std::max(most, control.pendingReadings());
      }
    }
    EXPECT_EQ(most, c.mostPending) << (c.enabled ? "enabled" : "disabled");
  }
}

TEST(ScopeControl, AResetKeepsThePropertiesAndStartsTheClockAfresh) {
  ScopeControl control(100, 33);
  ASSERT_EQ(control.put(VisuProperty::VisualizationType, host::Variant(std::int32_t(7))),
            std::nullopt);
  ASSERT_EQ(control.put(VisuProperty::BackColor, host::Variant(std::int32_t(0x112233))),
            std::nullopt);
  const std::vector<std::int16_t> loud(44100, 30000);
  control.addS16(loud.data(), 44100, 1);
  const QImage before = control.frameAt(1000).copy();
  control.reset();
  EXPECT_EQ(control.now(), 0);
  EXPECT_EQ(control.pendingReadings(), 0u);
  EXPECT_EQ(control.get(VisuProperty::VisualizationType), host::Variant(std::int32_t(7)));
  EXPECT_EQ(control.get(VisuProperty::BackColor), host::Variant(std::int32_t(0x112233)));
  // The same sound again draws the same picture: nothing of the first run is left.
  control.addS16(loud.data(), 44100, 1);
  EXPECT_EQ(control.frameAt(1000), before);
}

}  // namespace
