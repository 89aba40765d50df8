// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "platform/host/ComponentLoader.h"
#include "platform/qt/PropertyPage.h"

class QListWidget;
class QPushButton;
class QTabWidget;

namespace qthost {

// Asks for a colour starting from the given one; nothing when the user cancels.
using ColourChooser = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;

// The host's stock colour page "StandardColor": the colour-typed properties of the first
// selected control, from its type library, each shown with its colour. Picking one with the
// colour dialog marks the page changed; applying sets every picked colour through its setter.
class StandardColorPage : public QWidget, public PropertyPage {
 public:
  explicit StandardColorPage(std::vector<std::string> colourProperties, ColourChooser chooser,
                             QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  QString caption() const override { return "StandardColor"; }
  QSize sizeTwips() const override { return {5925, 3495}; }
  void setSelection(const std::vector<host::DispatchObject*>& selection) override;
  void apply() override;
  bool isChanged() const override { return changed_; }
  void setChangedHandler(std::function<void()> handler) override {
    onChanged_ = std::move(handler);
  }
  void release() override { delete this; }

  QListWidget* list;
  QPushButton* pick;
  // Opens the colour dialog for the property in that row.
  void pickColour(int row);

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::int32_t>> picked_;
  std::vector<host::DispatchObject*> selection_;
  ColourChooser chooser_;
  bool changed_ = false;
  std::function<void()> onChanged_;
};

// One dialog showing a control's pages in the order of its page list, with OK, Cancel and
// Apply. Apply is offered while a page's changed flag is set. An apply that fails (a text that
// does not convert) stops where it failed, and the frame says in one sentence which field and
// which text could not be used; the dialog and its host stay usable.
class PropertyFrame : public QDialog {
 public:
  // The pages of the first control; the selection is handed to every page. Throws
  // host::ComponentError when a page cannot be created.
  PropertyFrame(std::vector<host::ControlObject*> selection, QWidget* parent = nullptr,
                ColourChooser chooser = {});
  ~PropertyFrame() override;

  // Applies every page in order; false (after telling the user) when one failed.
  bool applyPages();

  // Where failures are told; a message box unless a test replaces it.
  std::function<void(const QString&)> tellUser;

  QTabWidget* tabs;
  QPushButton *okButton, *cancelButton, *applyButton;
  const std::vector<host::Released<PropertyPage>>& pages() const { return pages_; }

 private:
  void updateApply();
  std::vector<host::Released<PropertyPage>> pages_;
  std::vector<std::shared_ptr<host::ComponentLibrary>> libraries_;
};

}  // namespace qthost
