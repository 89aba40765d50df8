// SPDX-License-Identifier: MIT
#include "visualization/VisuWidget.h"

#include <QVBoxLayout>

#include "control/VisuState.h"
#include "platform/qt/ControlWidget.h"
#include "widget/TypedAccessors.h"

namespace visualization {

namespace {

// The public enumerations are the control's own, number for number.
template <typename Public, typename Control>
constexpr bool same(std::initializer_list<std::pair<Public, Control>> pairs) {
  for (auto [p, c] : pairs)
    if (static_cast<int>(p) != static_cast<int>(c)) return false;
  return true;
}
static_assert(same<VisualizationType, d_visu_type>(
    {{VisualizationType::Spectrum, d_visu_type::Spectrum},
     {VisualizationType::Bar, d_visu_type::Bar},
     {VisualizationType::BarFilled, d_visu_type::BarFilled},
     {VisualizationType::Osciliscope, d_visu_type::Osciliscope},
     {VisualizationType::DoubleOsciliscope, d_visu_type::DoubleOsciliscope},
     {VisualizationType::SpecOsciliscope, d_visu_type::SpecOsciliscope},
     {VisualizationType::Sonar, d_visu_type::Sonar},
     {VisualizationType::RoomFC, d_visu_type::RoomFC},
     {VisualizationType::Curve, d_visu_type::Curve}}));
static_assert(same<RefreshType, d_type_refresh>(
    {{RefreshType::FrequencyRefresh, d_type_refresh::FrequencyRefresh},
     {RefreshType::WaveVolumeRefresh, d_type_refresh::WaveVolumeRefresh}}));
static_assert(same<ColorDrawType, d_type_drawcolor>(
    {{ColorDrawType::Normal, d_type_drawcolor::Normal},
     {ColorDrawType::Spec4Colors, d_type_drawcolor::Spec4Colors},
     {ColorDrawType::RandomColor, d_type_drawcolor::RandomColor},
     {ColorDrawType::Gradient, d_type_drawcolor::Gradient},
     {ColorDrawType::RealFire, d_type_drawcolor::RealFire}}));
static_assert(same<BackgroundType, d_back_type>(
    {{BackgroundType::ColorBackground, d_back_type::ColorBackground},
     {BackgroundType::GradientBackground, d_back_type::GradientBackground},
     {BackgroundType::Picture, d_back_type::Picture}}));
static_assert(same<GraficStyle, d_Style>({{GraficStyle::Custom, d_Style::Custom},
                                          {GraficStyle::YellowStyle, d_Style::YellowStyle},
                                          {GraficStyle::XrayStyle, d_Style::XrayStyle}}));
static_assert(same<BackgroundGradientType, d_gra_type>(
    {{BackgroundGradientType::VerticalGradient, d_gra_type::VerticalGradient},
     {BackgroundGradientType::HorizonatalGradient, d_gra_type::HorizonatalGradient}}));

}  // namespace

// The control lives in a ControlWidget that fills this widget; a new control gets a new one.
class VisuWidget::Private final : public VisuFront {
 public:
  explicit Private(VisuWidget* q) : q_(q), layout_(new QVBoxLayout(q)), core(*q, *this) {
    layout_->setContentsMargins(0, 0, 0, 0);
  }

  qthost::QtControlSite& freshSite() override {
    delete control_;
    control_ = new qthost::ControlWidget(q_);
    layout_->addWidget(control_);
    if (q_->isVisible()) control_->show();
    return control_->site();
  }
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
