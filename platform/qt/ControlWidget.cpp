// SPDX-License-Identifier: MIT
#include "platform/qt/ControlWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>
#include <stdexcept>

namespace qthost {

namespace {

constexpr int kPlacedWidth = 1500, kPlacedHeight = 450;
constexpr int kMinimumWidth = 1000, kMinimumHeight = 250;

}  // namespace

ControlWidget::ControlWidget(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted, from the surface or the window colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QObject::connect(&site_, &QtControlSite::eventRaised, this, &ControlWidget::forwardEvent);
  QObject::connect(&site_, &QtControlSite::visiblePixelsChanged, this,
                   [this](const QRect& changed) { update(changed); });
  site_.setExtent(kPlacedWidth, kPlacedHeight);
}

ControlWidget::ControlWidget(std::string_view progId, host::PropertyBag* bag, QWidget* parent)
    : ControlWidget(parent) {
  createControl(progId, bag);
}

ControlWidget::~ControlWidget() {
  release();
}

void ControlWidget::createControl(std::string_view progId, host::PropertyBag* bag) {
  if (instance_) throw std::logic_error("This ControlWidget already embeds a control.");
  embed(host::createControl(progId, site_), bag);
}

void ControlWidget::embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) {
  if (!control) throw std::invalid_argument("ControlWidget::embed needs a control.");
  if (instance_) throw std::logic_error("This ControlWidget already embeds a control.");
  instance_ = std::move(control);
  host::ControlEvents& events = instance_->events();
  try {
    site_.startControl(events, bag);
    events_ = &events;
    site_.setExtent(site_.extentWidth(), site_.extentHeight());
    if (isVisible()) {
      shown_ = true;
      events_->Show();
    }
  } catch (...) {
    release();
    update();
    throw;
  }
  update();
}

void ControlWidget::release() {
  if (!instance_) return;
  instance_->events().Terminate();
  site_.attach(nullptr);
  events_ = nullptr;
  shown_ = false;
  pressed_ = false;
  instance_.reset();
}

host::DispatchObject& ControlWidget::dispatch() const {
  return object().dispatch();
}

host::ControlObject& ControlWidget::object() const {
  if (!instance_) throw std::logic_error("This ControlWidget embeds no control.");
  return instance_->object();
}

void ControlWidget::setPlacementTwips(int left, int top, int width, int height) {
  const double tpp = site_.twipsPerPixel();
  move(int(std::lround(left / tpp)), int(std::lround(top / tpp)));
  site_.setExtent(width, height);
}

QSize ControlWidget::sizeHint() const {
  return {site_.pixelsOf(kPlacedWidth), site_.pixelsOf(kPlacedHeight)};
}

QSize ControlWidget::minimumSizeHint() const {
  // Layouts keep above the size the control would snap to anyway.
  return {site_.pixelsOf(kMinimumWidth), site_.pixelsOf(kMinimumHeight)};
}

QSize ControlWidget::extentPixels() const {
  return {site_.pixelsOf(site_.extentWidth()), site_.pixelsOf(site_.extentHeight())};
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  static const QImage none;
  const RasterSurface* surface = site_.visibleSurface();
  const QImage& picture = surface ? surface->qimage() : none;
  const QRect covered = picture.rect();
  if (covered.intersects(dirty)) {
    const QRect part = covered.intersected(dirty);
    painter.drawImage(part.topLeft(), picture, part);
  }
  // Right of the picture, then below it.
  const QRect right(covered.width(), 0, width() - covered.width(), height());
  const QRect below(0, covered.height(), covered.width(), height() - covered.height());
  for (const QRect& rest : {right.intersected(dirty), below.intersected(dirty)})
    if (!rest.isEmpty()) painter.fillRect(rest, palette().window());
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize the site made for the control's own setExtent already matches the extent, which
  // keeps its exact twips; any other comes from the host or the window system.
  if (event->size() == extentPixels()) return;
  site_.setExtent(site_.twipsOf(event->size().width()), site_.twipsOf(event->size().height()));
}

void ControlWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!events_ || shown_) return;
  shown_ = true;
  events_->Show();
}

void ControlWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!events_ || !shown_) return;
  shown_ = false;
  events_->Hide();
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click && events_) events_->Click();
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The release that ends a double click is not another click.
  pressed_ = false;
  if (events_) events_->DoubleClick();
}

void ControlWidget::forwardEvent(int dispid, std::span<const host::Variant> args) {
  switch (dispid) {
    case kClickEvent:
      emit clicked();
      return;
    case kDoubleClickEvent:
      emit doubleClicked();
      return;
    case kFramesPerSecondEvent:
      if (args.size() == 1 && args[0].isLong()) emit framesPerSecond(args[0].asLong());
      return;
  }
}

}  // namespace qthost
