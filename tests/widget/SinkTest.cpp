// SPDX-License-Identifier: MIT
// Which output the widget meters, against a private sound server with two outputs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <optional>
#include <set>
#include <sstream>

#include "tests/integration/PulseServer.h"
#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using testing_pulse::PulseServer;
using visualization::VisuWidget;

// Sets an environment variable for a scope and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The sources that record streams read from, by name.
std::multiset<std::string> recordedSources(PulseServer& server) {
  std::map<std::string, std::string> names;  // index -> name
  for (const std::string& line : server.listShort("sources")) {
    std::istringstream fields(line);
    std::string index, name;
    fields >> index >> name;
    names[index] = name;
  }
  std::multiset<std::string> out;
  for (const std::string& line : server.listShort("source-outputs")) {
    std::istringstream fields(line);
    std::string index, source;
    fields >> index >> source;
    out.insert(names.count(source) ? names[source] : source);
  }
  return out;
}

TEST(VisuWidgetSink, MetersTheDefaultOutputTheNamedOneOrTheOneVisuSinkNames) {
  PulseServer server({.modules = {"module-null-sink sink_name=other"}});
  ASSERT_EQ(server.start(), "");
  ASSERT_EQ(server.pactl({"set-default-sink", "vsink"}), 0);
  ScopedVariable address("PULSE_SERVER", server.address());
  using Sources = std::multiset<std::string>;
  auto meters = [&](const Sources& expected) {
    return qttest::waitUntil([&] { return recordedSources(server) == expected; });
  };

  auto widget = std::make_unique<VisuWidget>();
  EXPECT_TRUE(widget->sink().isEmpty());
  EXPECT_TRUE(widget->errorString().isEmpty()) << widget->errorString().toStdString();
  EXPECT_TRUE(meters({"vsink.monitor"}));

  ASSERT_TRUE(widget->setRefreshSpeed(33));
  QSignalSpy changed(widget.get(), &VisuWidget::sinkChanged);
  widget->setSink("other");
  EXPECT_EQ(widget->sink(), "other");
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(meters({"other.monitor"}));
  EXPECT_EQ(widget->refreshSpeed(), 33);  // a new control, the same properties

  QSignalSpy errors(widget.get(), &VisuWidget::errorOccurred);
  widget->setSink("nosuch");
  // The widget opens at once; the server's answer that there is no such output comes soon.
  ASSERT_TRUE(qttest::waitUntil([&] { return errors.size() >= 1; }));
  EXPECT_TRUE(errors[0][0].toString().contains("nosuch")) << errors[0][0].toString().toStdString();
  EXPECT_TRUE(meters({}));
  EXPECT_EQ(widget->refreshSpeed(), 33);

  {
    ScopedVariable sink("VISU_SINK", "other");
    VisuWidget second;
    EXPECT_EQ(second.sink(), "other");
    EXPECT_TRUE(meters({"other.monitor"}));
  }
  widget.reset();
  EXPECT_TRUE(meters({}));
}

}  // namespace
