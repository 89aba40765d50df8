// SPDX-License-Identifier: MIT
#include "platform/qt/PropertyFrame.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <span>

#include "platform/host/Conversion.h"
#include "platform/host/Registry.h"
#include "platform/host/TypeInfo.h"
#include "platform/qt/OutsideEventProcessing.h"

namespace qthost {
namespace {

// Builds a dialog from the property pages the first selected control lists, and supplies the stock
// colour page itself. The frame's constructor obtains each page, built here or by a factory from a
// registered library, adds it as a tab and hands it the selection. A page reports a change through
// its handler, which re-evaluates the Apply button; Apply and OK both run the pages' apply in tab
// order until one throws. Colours are kept as 32-bit integers with red in the low byte and become
// QColor only for showing and choosing.
QColor qColour(std::int32_t ole) {
  const auto c = static_cast<std::uint32_t>(ole);
  if (c & 0x80000000u) return Qt::gray;  // a system colour: shown as a neutral swatch
  // Red is the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Reverses qColour for plain colours and drops alpha: red 255, green 128, blue 0 gives 255 + 32768
// = 33023. The result never has the top bit set, so a picked colour is never taken for a system
// colour.
std::int32_t oleColour(const QColor& c) {
  return c.red() + 256 * c.green() + 65536 * c.blue();
}

QIcon swatch(const QColor& colour) {
  QPixmap p(24, 12);
  p.fill(colour);
  return QIcon(p);
}

// The colour-typed properties the control's type library lists, in the order it lists them.
std::vector<std::string> colourProperties(host::ControlObject& control) {
  std::vector<std::string> names;
  auto* library = static_cast<const typelib::Library*>(
      control.queryInterface(typelib::kTypeLibraryInterfaceId));
  if (!library) return names;
  for (const typelib::Entry& entry : library->entries) {
    if (entry.kind != typelib::EntryKind::DualInterface) continue;
    for (const typelib::Member& m : entry.members) {
      if (m.kind != typelib::MemberKind::PropertyGet || m.type != "OLE_COLOR") continue;
      // A name met again, for instance in a second interface, is skipped, so each property gets
      // one row at its first position.
      if (std::find(names.begin(), names.end(), m.name) == names.end()) names.emplace_back(m.name);
    }
  }
  return names;
}

}  // namespace

// picked_ takes its size from names_, not from the parameter, which has been moved from by then;
// this relies on names_ being declared before picked_.
StandardColorPage::StandardColorPage(std::vector<std::string> colourProperties,
                                     ColourChooser chooser, QWidget* parent)
    : QWidget(parent),
      names_(std::move(colourProperties)),
      picked_(names_.size()),
      chooser_(std::move(chooser)) {
  auto* layout = new QVBoxLayout(this);
  list = new QListWidget(this);
  pick = new QPushButton("Choose colour…", this);
  layout->addWidget(list);
  layout->addWidget(pick);
  // The colour dialog is modal: opened outside any frame's event processing, the control keeps
  // drawing while it is open.
  auto pickCurrent = [this] {
    // The row is read when the deferred call runs, not at the click; with no current row it is -1,
    // which pickColour ignores.
    callOutsideEventProcessing(this, [this] { pickColour(list->currentRow()); });
  };
  connect(pick, &QPushButton::clicked, this, pickCurrent);
  connect(list, &QListWidget::itemDoubleClicked, this, pickCurrent);
}

void StandardColorPage::setSelection(const std::vector<host::DispatchObject*>& selection) {
  selection_ = selection;
  list->clear();
  // Picks made for an earlier selection must not be written to the new one.
  std::fill(picked_.begin(), picked_.end(), std::nullopt);
  if (selection_.empty()) return;
  // Rows are added in the order of names_, so a row number also indexes names_ and picked_.
  for (const std::string& name : names_) {
    const std::int32_t value = host::toLong(selection_.front()->getByName(name), name);
    list->addItem(new QListWidgetItem(swatch(qColour(value)), QString::fromStdString(name)));
  }
  list->setCurrentRow(0);
}

void StandardColorPage::pickColour(int row) {
  if (row < 0 || row >= int(names_.size()) || selection_.empty()) return;
  // A pick not yet applied exists only in picked_, so it takes precedence over the control's
  // current value when the dialog is reopened.
  const QColor initial =
      picked_[row] ? qColour(*picked_[row])
                   : qColour(host::toLong(selection_.front()->getByName(names_[row]), names_[row]));
  std::optional<QColor> chosen;
  if (chooser_) {
    chosen = chooser_(initial, this);
  } else {
    QColor c = QColorDialog::getColor(initial, this);
    // QColorDialog reports a cancel as an invalid colour; it becomes an empty optional, as a
    // chooser would return.
    if (c.isValid()) chosen = c;
  }
  if (!chosen) return;  // cancelled: nothing changes
  picked_[row] = oleColour(*chosen);
  list->item(row)->setIcon(swatch(*chosen));
  // The flag is set before the handler runs, because the frame's handler reads it back through
  // isChanged.
  changed_ = true;
  if (onChanged_) onChanged_();
}

// Writes only the picked rows, so a system colour shown as grey keeps its real value unless the
// user replaces it.
void StandardColorPage::apply() {
  if (selection_.empty()) return;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (picked_[i]) selection_.front()->putByName(names_[i], host::Variant(*picked_[i]));
}

PropertyFrame::PropertyFrame(std::vector<host::ControlObject*> selection, QWidget* parent,
                             ColourChooser chooser)
    : QDialog(parent) {
  setWindowTitle("Properties");
  auto* layout = new QVBoxLayout(this);
  tabs = new QTabWidget(this);
  layout->addWidget(tabs);
  auto* buttons = new QDialogButtonBox(this);
  okButton = buttons->addButton(QDialogButtonBox::Ok);
  cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
  applyButton = buttons->addButton(QDialogButtonBox::Apply);
  layout->addWidget(buttons);
  tellUser = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

  std::vector<host::DispatchObject*> dispatches;
  for (host::ControlObject* c : selection) dispatches.push_back(&c->dispatch());
  if (selection.empty()) return;

  host::ControlObject& first = *selection.front();
  auto* list = static_cast<const std::span<const std::string_view>*>(
      first.queryInterface(typelib::kPropertyPagesId));
  const host::Registry registry = host::Registry::load();
  // A control that offers no page list gets an empty span, and so no tabs.
  for (std::string_view pageId : list ? *list : std::span<const std::string_view>{}) {
    PropertyPage* page = nullptr;
    if (pageId == typelib::kStandardColorPage) {
      page = new StandardColorPage(colourProperties(first), chooser, tabs);
    } else {
      const host::RegistryEntry* entry = registry.find(pageId);
      if (!entry)
        throw host::ComponentError("The property page " + std::string(pageId) +
                                   " is not registered; register the control's library again.");
      auto library = host::ComponentLibrary::open(entry->value("library"));
      void* out = nullptr;
      if (library->getClassObject(std::string(pageId).c_str(), kPageFactoryId, &out) !=
              host::S_OK ||
          !out)
        throw host::ComponentError("The library " + library->path() + " offers no page " +
                                   std::string(pageId) + ".");
      const host::Released<PageFactory> factory(static_cast<PageFactory*>(out));
      factory->createPage(tabs, &page);
      // Keeps the library open beyond this iteration, since the page's code lives in it.
      libraries_.push_back(std::move(library));
      if (!page) continue;
    }
    pages_.emplace_back(page);
    tabs->addTab(page->widget(), page->caption());
    // The page is already in pages_ and its handler is set before the selection arrives, so a
    // change flagged while it fills its fields is counted.
    page->setChangedHandler([this] { updateApply(); });
    page->setSelection(dispatches);
  }
  updateApply();

  connect(applyButton, &QPushButton::clicked, this, [this] { applyPages(); });
  // A failed apply leaves the dialog open, so the user can correct the entry.
  connect(okButton, &QPushButton::clicked, this, [this] {
    if (applyPages()) accept();
  });
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

PropertyFrame::~PropertyFrame() {
  // The pages' widgets belong to the library that made them: end them before it may unload.
  for (const auto& page : pages_) tabs->removeTab(tabs->indexOf(page->widget()));
  // Cleared by hand because members are destroyed in reverse order of declaration, which would
  // drop libraries_ before pages_.
  pages_.clear();
}

// Nothing is rolled back: pages before the failing one stay applied, and those after it are not
// called.
bool PropertyFrame::applyPages() {
  for (const auto& page : pages_) {
    try {
      page->apply();
    } catch (const std::exception& e) {
      tellUser(QString::fromStdString(e.what()));
      return false;
    }
  }
  return true;
}

// With no pages the test is false, so Apply is disabled.
void PropertyFrame::updateApply() {
  applyButton->setEnabled(
      std::any_of(pages_.begin(), pages_.end(), [](const auto& p) { return p->isChanged(); }));
}

}  // namespace qthost
