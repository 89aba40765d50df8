// SPDX-License-Identifier: MIT
#include "control/pages/General.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <stdexcept>
#include <string>

#include "control/interface/VisuProperties.h"
#include "platform/host/Conversion.h"

namespace {

// At 96 dpi a pixel is 15 twips, so 2700 gives 180, and 370 gives 24.67, rounded to 25.
int px(const QWidget* w, int twips) {
  return int(std::lround(twips * w->logicalDpiX() / 1440.0));
}

// Takes positions in twips relative to the parent and scales them by the parent's resolution, so
// the widget must already have a parent.
void place(QWidget* w, int left, int top, int width, int height) {
  const QWidget* page = w->parentWidget();
  w->setGeometry(px(page, left), px(page, top), px(page, width), px(page, height));
}

std::string_view nameOf(VisuProperty p) {
  return propertyInfo(p).name;
}

QString longText(const host::Variant& v, std::string_view name) {
  return QString::number(host::toLong(v, name));
}

}  // namespace

// The fields are children of the page, and Qt deletes them with it. The signals are connected
// last, so building the page does not mark it as changed.
General::General(QWidget* parent) : QWidget(parent) {
  lblRefreshSpeed = new QLabel("RefreshSpeed:", this);
  txtRefreshSpeed = new QLineEdit(this);
  chkPeaksON = new QCheckBox("PeaksON", this);
  chkEnabled = new QCheckBox("Enabled", this);
  lblPeaksFallOf = new QLabel("PeaksFallOf:", this);
  txtPeaksFallOf = new QLineEdit(this);
  // Named as designed, so hosts and tests can find the fields.
  lblRefreshSpeed->setObjectName("lblRefreshSpeed");
  txtRefreshSpeed->setObjectName("txtRefreshSpeed");
  chkPeaksON->setObjectName("chkPeaksON");
  chkEnabled->setObjectName("chkEnabled");
  lblPeaksFallOf->setObjectName("lblPeaksFallOf");
  txtPeaksFallOf->setObjectName("txtPeaksFallOf");
  place(lblRefreshSpeed, 90, 120, 2700, 240);
  place(txtRefreshSpeed, 90, 370, 2700, 330);
  place(chkPeaksON, 90, 770, 2700, 285);
  place(chkEnabled, 90, 1420, 2700, 285);
  place(lblPeaksFallOf, 90, 2070, 2700, 240);
  place(txtPeaksFallOf, 90, 2320, 2700, 330);
  setFixedSize(px(this, sizeTwips().width()), px(this, sizeTwips().height()));

  // textChanged also fires when code sets a different text, unlike textEdited; that is how loading
  // a selection comes to set the changed flag.
  for (QLineEdit* text : {txtRefreshSpeed, txtPeaksFallOf})
    connect(text, &QLineEdit::textChanged, this, [this] { edited(); });
  for (QCheckBox* box : {chkPeaksON, chkEnabled})
    connect(box, &QCheckBox::toggled, this, [this] { edited(); });
}

// The flag is set before the handler runs, so a handler that asks isChanged() already sees true.
void General::edited() {
  changed_ = true;
  if (onChanged_) onChanged_();
}

// Keeps the pointers without owning them: the objects must stay alive for as long as the page may
// load or apply. An empty selection leaves the fields as they were.
void General::setSelection(const std::vector<host::DispatchObject*>& selection) {
  selection_ = selection;
  LoadFromSelection();
}

void General::apply() {
  ApplyToSelection();
}

void General::LoadFromSelection() {
  if (selection_.empty()) return;
  host::DispatchObject& control = *selection_.front();
  using P = VisuProperty;
  auto get = [&](P p) { return control.getByName(nameOf(p)); };
  txtPeaksFallOf->setText(longText(get(P::PeaksFallOf), nameOf(P::PeaksFallOf)));
  // Only the lowest bit counts, so 1 and -1, both common forms of true, tick the box, while 0 and
  // 2 do not.
  chkEnabled->setChecked((host::toLong(get(P::Enabled), nameOf(P::Enabled)) & 1) == 1);
  chkPeaksON->setChecked((host::toLong(get(P::PeaksON), nameOf(P::PeaksON)) & 1) == 1);
  txtRefreshSpeed->setText(longText(get(P::RefreshSpeed), nameOf(P::RefreshSpeed)));
}

// Sends all four values first and then reads the two numbers back. Values the control accepted
// stay in force even when the other one is refused and this throws.
void General::ApplyToSelection() {
  if (selection_.empty()) return;
  host::DispatchObject& control = *selection_.front();
  using P = VisuProperty;
  auto put = [&](P p, host::Variant v) { control.putByName(nameOf(p), std::move(v)); };
  // Texts go over as texts: the dispatch layer's standard conversion turns them into integers.
  const host::Variant peaksFallOf(txtPeaksFallOf->text().toStdString());
  const host::Variant refreshSpeed(txtRefreshSpeed->text().toStdString());
  put(P::PeaksFallOf, peaksFallOf);
  put(P::Enabled, host::Variant::boolean(chkEnabled->isChecked()));
  put(P::PeaksON, host::Variant::boolean(chkPeaksON->isChecked()));
  put(P::RefreshSpeed, refreshSpeed);

  // The control ignores a value out of its range without a word: the user is told, and the
  // field shows again what the control holds rather than a value that is not in force.
  std::string refused;
  // Compares integers, not texts. If the control holds RefreshSpeed 50 and is given 0, it still
  // reads 50: the message names both numbers and the field returns to 50.
  const auto check = [&](P p, const host::Variant& given, QLineEdit* field) {
    const std::int32_t held = host::toLong(control.getByName(nameOf(p)), nameOf(p));
    if (held == host::toLong(given, nameOf(p))) return;
    // The message quotes the field, so it is built before the field is overwritten.
    refused += (refused.empty() ? "" : "\n") + std::string("The Visu control refused ") +
               std::string(nameOf(p)) + " = " + field->text().toStdString() + " and keeps " +
               std::to_string(held) + ".";
    field->setText(QString::number(held));
  };
  check(P::PeaksFallOf, peaksFallOf, txtPeaksFallOf);
  check(P::RefreshSpeed, refreshSpeed, txtRefreshSpeed);
  // Thrown only after both checks, so one message can report both refusals, a line for each.
  if (!refused.empty()) throw std::runtime_error(refused);
}
