// SPDX-License-Identifier: MIT
#include "visualization/VisuWidget.h"

#include <QVBoxLayout>
#include <algorithm>
#include <span>
#include <type_traits>

#include "control/VisuState.h"
#include "platform/qt/ControlWidget.h"
#include "widget/TypedAccessors.h"

namespace visualization {

namespace {

// Each public enumeration has every value of the control's, by the same name and number.
template <typename ControlEnum>
struct PublicEnum;
template <>
struct PublicEnum<d_visu_type> : std::type_identity<VisualizationType> {};
template <>
struct PublicEnum<d_type_refresh> : std::type_identity<RefreshType> {};
template <>
struct PublicEnum<d_type_drawcolor> : std::type_identity<ColorDrawType> {};
template <>
struct PublicEnum<d_back_type> : std::type_identity<BackgroundType> {};
template <>
struct PublicEnum<d_Style> : std::type_identity<GraficStyle> {};
template <>
struct PublicEnum<d_gra_type> : std::type_identity<BackgroundGradientType> {};
#define VISU_ENUM_VALUE(E, Name, Value)                                 \
  static_assert(static_cast<int>(PublicEnum<E>::type::Name) == (Value), \
                #E "::" #Name " has another number in VisuWidget.h");
#include "control/interface/VisuInterface.def"

}  // namespace

// The control lives in a ControlWidget that fills this widget.
class VisuWidget::Private final : public VisuFront {
 public:
  explicit Private(VisuWidget* q)
      : q_(q),
        layout_(new QVBoxLayout(q)),
        control_(new qthost::ControlWidget(q)),
        core(*q, *this, visuSignalsOf<VisuWidget>()) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(control_);
  }

  // The same ControlWidget for every control: a slot inside one of its event handlers may ask
  // for a new control, and the widget must outlive that handler.
  qthost::QtControlSite& freshSite() override { return control_->renew(); }
  void embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) override {
    control_->embed(std::move(control), bag);
  }
  host::ControlObject* object() const override {
    return control_ && control_->hasControl() ? &control_->object() : nullptr;
  }

  VisuWidget* q_;
  QVBoxLayout* layout_;
  qthost::ControlWidget* control_ = nullptr;
  VisuCore core;
};

VisuWidget::VisuWidget(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>(this)) {
  d->core.start();
}

VisuWidget::~VisuWidget() {
  // The control ends (Terminate) while this widget is still whole.
  delete d->control_;
  d->control_ = nullptr;
}

bool VisuWidget::pushSamples(const float* samples, qsizetype count, int channels, int rate) {
  return d->core.pushSamples(std::span(samples, std::size_t(std::max<qsizetype>(count, 0))),
                             channels, rate);
}

bool VisuWidget::pushSamples(const qint16* samples, qsizetype count, int channels, int rate) {
  return d->core.pushSamples(std::span(samples, std::size_t(std::max<qsizetype>(count, 0))),
                             channels, rate);
}

#define VISU_ACCESSOR_CLASS VisuWidget
#define VISU_ACCESSOR_CORE d->core
VISU_DEFINE_TYPED_ACCESSORS

QSize VisuWidget::sizeHint() const {
  return d->control_ ? d->control_->sizeHint() : QWidget::sizeHint();
}
QSize VisuWidget::minimumSizeHint() const {
  return d->control_ ? d->control_->minimumSizeHint() : QWidget::minimumSizeHint();
}

}  // namespace visualization
