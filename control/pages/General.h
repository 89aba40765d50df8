// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include "platform/qt/PropertyPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The page "General": RefreshSpeed, PeaksON, Enabled and PeaksFallOf of the first selected
// control, reached by name through its dispatch interface. Every edit sets the changed flag,
// filling the fields from the selection too; the page never clears it. Applying a value the
// control refuses (RefreshSpeed below 1, PeaksFallOf below 0) puts the field back to what the
// control holds and fails with a message that says so, which the host shows.
class General : public QWidget, public qthost::PropertyPage {
 public:
  explicit General(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  QString caption() const override { return "General"; }
  QSize sizeTwips() const override { return {5925, 3495}; }
  void setSelection(const std::vector<host::DispatchObject*>& selection) override;
  void apply() override;
  bool isChanged() const override { return changed_; }
  void setChangedHandler(std::function<void()> handler) override {
    onChanged_ = std::move(handler);
  }
  void release() override { delete this; }

  QLabel* lblRefreshSpeed;
  QLineEdit* txtRefreshSpeed;
  QCheckBox* chkPeaksON;
  QCheckBox* chkEnabled;
  QLabel* lblPeaksFallOf;
  QLineEdit* txtPeaksFallOf;

 private:
  void LoadFromSelection();
  void ApplyToSelection();
  void edited();

  std::vector<host::DispatchObject*> selection_;
  bool changed_ = false;
  std::function<void()> onChanged_;
};

// The page "About": the library's name beside its icon. Nothing to edit or apply.
class About : public QWidget, public qthost::PropertyPage {
 public:
  explicit About(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  QString caption() const override { return "About"; }
  QSize sizeTwips() const override { return {5925, 1995}; }
  void setSelection(const std::vector<host::DispatchObject*>&) override {}
  void apply() override {}
  bool isChanged() const override { return false; }
  void setChangedHandler(std::function<void()>) override {}
  void release() override { delete this; }
};
