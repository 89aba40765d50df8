// SPDX-License-Identifier: MIT
// The pages General, About and the host's StandardColor in the property frame, against real
// controls created through a private registry on virtual clocks.
#include <gtest/gtest.h>

#include "tests/QtTestRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "headless/HeadlessControl.h"
#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"
#include "platform/qt/PropertyFrame.h"

namespace {

using host::Variant;

// Holds two running controls, so a test can select both and check which one a page reads and
// writes. The picker's answer and the messages for the user go through members here, so no dialog
// has to be operated by hand.
class PropertyPages : public ::testing::Test {
 protected:
  PropertyPages() {
    for (HeadlessControl* c : {&first, &second}) {
      c->site.setPrintMessages(false);
      c->startRegistered("Visualization.Visu", nullptr, 1500, 450);
    }
    // Must follow startRegistered, which creates the control this is put on. Only the first
    // control is changed.
    first.dispatch().putByName("PeaksON", Variant::boolean(host::False));
    // Drops whatever the setup recorded, because tests compare the whole notification list and an
    // entry left from here would break the match.
    first.site.clearRecords();
  }
  // Both callbacks capture the fixture, so the frame must not outlive it; each test keeps its
  // frame in a local. The picker returns nextColour as it stands at the call, so a test can change
  // its answer between picks.
  std::unique_ptr<qthost::PropertyFrame> frame(std::vector<host::ControlObject*> selection) {
    auto f = std::make_unique<qthost::PropertyFrame>(
        selection, nullptr, [this](const QColor&, QWidget*) { return nextColour; });
    f->tellUser = [this](const QString& text) { told.push_back(text.toStdString()); };
    return f;
  }
  // The page General's fields, found by name in the page the library made.
  struct GeneralFields {
    qthost::PropertyPage* page;
    QLabel *lblRefreshSpeed, *lblPeaksFallOf;
    QLineEdit *txtRefreshSpeed, *txtPeaksFallOf;
    QCheckBox *chkPeaksON, *chkEnabled;
    bool isChanged() const { return page->isChanged(); }
  };
  // Index 1 relies on the tab order that the first test checks. The result only borrows pointers
  // into the page's widgets, so it must not be used after the frame is gone.
  std::unique_ptr<GeneralFields> general(qthost::PropertyFrame& f) {
    qthost::PropertyPage* page = f.pages()[1].get();
    QWidget* w = page->widget();
    auto g = std::make_unique<GeneralFields>(GeneralFields{
        page, w->findChild<QLabel*>("lblRefreshSpeed"), w->findChild<QLabel*>("lblPeaksFallOf"),
        w->findChild<QLineEdit*>("txtRefreshSpeed"), w->findChild<QLineEdit*>("txtPeaksFallOf"),
        w->findChild<QCheckBox*>("chkPeaksON"), w->findChild<QCheckBox*>("chkEnabled")});
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and this
    // function returns one.
    EXPECT_TRUE(g->txtRefreshSpeed && g->txtPeaksFallOf && g->chkPeaksON && g->chkEnabled);
    return g;
  }

  HeadlessControl first, second;
  // Empty stands for a cancelled pick.
  std::optional<QColor> nextColour;
  std::vector<std::string> told;
};

TEST_F(PropertyPages, TheFrameShowsTheControlsPagesInItsOrder) {
  auto f = frame({first.object()});
  ASSERT_EQ(f->tabs->count(), 3);
  EXPECT_EQ(f->tabs->tabText(0), "StandardColor");
  EXPECT_EQ(f->tabs->tabText(1), "General");
  EXPECT_EQ(f->tabs->tabText(2), "About");
  auto* about = f->tabs->widget(2);
  auto labels = about->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* l) { return l->text() == "Visualization"; }));
}

TEST_F(PropertyPages, GeneralLoadsTheFirstSelectedControl) {
  auto f = frame({first.object(), second.object()});
  auto page = general(*f);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->txtPeaksFallOf->text(), "5");
  EXPECT_EQ(page->txtRefreshSpeed->text(), "25");
  EXPECT_TRUE(page->chkEnabled->isChecked());
  EXPECT_FALSE(page->chkPeaksON->isChecked());
  // Filling the fields counts as an edit, so Apply is offered at once.
  EXPECT_TRUE(page->isChanged());
  EXPECT_TRUE(f->applyButton->isEnabled());
  EXPECT_EQ(page->lblRefreshSpeed->text(), "RefreshSpeed:");
  EXPECT_EQ(page->lblPeaksFallOf->text(), "PeaksFallOf:");
}

// RefreshSpeed ends up as the interval of Timer3: the text 40 gives an interval of 40, while the
// second control, though selected, stays at 25.
TEST_F(PropertyPages, ApplyingSetsAllFourOnTheFirstControlOnly) {
  auto f = frame({first.object(), second.object()});
  auto page = general(*f);
  page->txtRefreshSpeed->setText("40");
  page->chkPeaksON->setChecked(true);
  ASSERT_TRUE(f->applyPages());
  EXPECT_EQ(first.site.timer("Timer3")->interval(), 40);
  EXPECT_EQ(first.control().get_PeaksON(), host::True);
  // All four go through their setters on every apply, edited or not.
  EXPECT_EQ(first.site.notifications(),
            (std::vector<std::string>{"Thick_Fall", "Enabled", "PeaksON", "RefreshSpeed"}));
  EXPECT_EQ(second.control().get_RefreshSpeed(), 25);
  EXPECT_EQ(second.site.timer("Timer3")->interval(), 25);
}

// A refusal doesn't end the apply. The remaining fields are still assigned, the refusals are
// gathered into one message with a line for each, and applyPages returns false.
TEST_F(PropertyPages, ARefusedValueIsToldAndItsFieldShowsWhatTheControlHolds) {
  auto f = frame({first.object()});
  auto page = general(*f);
  page->txtPeaksFallOf->setText("-3");
  page->chkPeaksON->setChecked(true);
  page->txtRefreshSpeed->setText("0");
  EXPECT_FALSE(f->applyPages());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            "The Visu control refused PeaksFallOf = -3 and keeps 5.\n"
            "The Visu control refused RefreshSpeed = 0 and keeps 25.");
  EXPECT_EQ(page->txtPeaksFallOf->text(), "5");
  EXPECT_EQ(page->txtRefreshSpeed->text(), "25");
  // Every step still ran: the refusals change nothing else.
  EXPECT_EQ(first.control().get_PeaksON(), host::True);
  EXPECT_EQ(first.control().get_RefreshSpeed(), 25);
  EXPECT_EQ(first.site.timer("Timer3")->interval(), 25);
  // Once the fields hold what the control holds, applying succeeds again.
  told.clear();
  // The refused texts were replaced by 5 and 25, so this apply sends values the control accepts.
  EXPECT_TRUE(f->applyPages());
  EXPECT_TRUE(told.empty());
}

TEST_F(PropertyPages, UncheckingEnabledStopsTheLevelAndFrameTimersAtOnce) {
  auto f = frame({first.object()});
  // The field struct is a temporary that dies with this statement, but the check box belongs to
  // the page and keeps its new state for the apply.
  general(*f)->chkEnabled->setChecked(false);
  ASSERT_TRUE(f->applyPages());
  EXPECT_FALSE(first.site.timer("Timer1")->isEnabled());
  EXPECT_FALSE(first.site.timer("Timer3")->isEnabled());
}

// Unlike a refused value, a text that can't be converted ends the apply at that field: what was
// assigned before it stays, with no rollback.
TEST_F(PropertyPages, ATextThatDoesNotConvertIsToldAndTheEarlierAssignmentsStay) {
  auto f = frame({first.object()});
  auto page = general(*f);
  page->txtPeaksFallOf->setText("7");
  page->chkEnabled->setChecked(false);
  page->txtRefreshSpeed->setText("fast");
  EXPECT_FALSE(f->applyPages());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("\"fast\" for RefreshSpeed"), std::string::npos) << told[0];
  EXPECT_EQ(first.control().get_PeaksFallOf(), 7);        // assigned before the failure
  EXPECT_EQ(first.control().get_Enabled(), host::False);  // likewise
  EXPECT_EQ(first.control().get_RefreshSpeed(), 25);
  // One text is empty and the other is larger than a 32-bit integer can hold (at most 2147483647).
  for (const char* bad : {"", "99999999999"}) {
    page->txtPeaksFallOf->setText(bad);
    EXPECT_FALSE(f->applyPages()) << bad;
  }
  // One message for "fast" and one for each of the two bad texts: 1 + 2 = 3.
  EXPECT_EQ(told.size(), 3u);
}

TEST_F(PropertyPages, TheColourPageListsTheColourPropertiesAndSetsAPickedOne) {
  auto f = frame({first.object()});
  auto* page = dynamic_cast<qthost::StandardColorPage*>(f->pages()[0].get());
  ASSERT_NE(page, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < page->list->count(); ++i)
    names.push_back(page->list->item(i)->text().toStdString());
  // In the order the type library first lists their getters.
  EXPECT_EQ(names, (std::vector<std::string>{"BackColor", "GradientColor", "PeakColor",
                                             "CustomColor1", "CustomColor2", "CustomColor3",
                                             "CustomColor4", "LineColor"}));
  // Zero-based row in the list checked above, where LineColor is the eighth and last name.
  const int lineColour = 7;
  // Filling this page doesn't count as an edit, unlike the page General.
  EXPECT_FALSE(page->isChanged());
  nextColour.reset();
  page->pickColour(lineColour);  // cancelled: nothing changes
  EXPECT_FALSE(page->isChanged());
  nextColour = QColor(0x12, 0x34, 0x56);
  page->pickColour(lineColour);
  EXPECT_TRUE(page->isChanged());
  first.site.clearRecords();
  // Applies this page alone. Going through the frame would also apply General, whose setters add
  // their own notifications.
  page->apply();
  // The control keeps red in the lowest byte and blue in the highest, so red 0x12, green 0x34,
  // blue 0x56 becomes 0x563412.
  EXPECT_EQ(first.control().get_LineColor(), 0x563412u);
  EXPECT_EQ(first.site.notifications(), (std::vector<std::string>{"LineColor"}));
}

}  // namespace

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_pages_tests", VISU_LIBRARY_PATH);
}
