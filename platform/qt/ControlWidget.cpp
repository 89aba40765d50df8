// SPDX-License-Identifier: MIT
#include "platform/qt/ControlWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>
#include <stdexcept>

namespace qthost {

ControlWidget::ControlWidget(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted, from the surface or the window colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  start(EmbeddedControlPtr(new EmbeddedControl(this)));
}

ControlWidget::ControlWidget(std::string_view progId, host::PropertyBag* bag, QWidget* parent)
    : ControlWidget(parent) {
  createControl(progId, bag);
}

ControlWidget::~ControlWidget() = default;

void ControlWidget::start(EmbeddedControlPtr embedded) {
  QtControlSite& site = embedded->site();
  // The surface counts device pixels; the widget is updated in its own.
  QObject::connect(&site, &QtControlSite::visiblePixelsChanged, this,
                   [this, &site](const QRect& changed) {
                     const RasterSurface* surface = site.visibleSurface();
                     const double ratio = surface ? surface->devicePixelRatio() : 1.0;
                     const QRect part = QRectF(changed.x() / ratio, changed.y() / ratio,
                                               changed.width() / ratio, changed.height() / ratio)
                                            .toAlignedRect();
                     // A frame's change is painted at once: an update would post a request
                     // and wake the event loop to take it, a write and a read of its eventfd a
                     // frame, for the paint that the frame's event processing makes anyway.
                     if (site.presentingForEvents() && !paintingActive())
                       repaint(part);
                     else
                       update(part);
                   });
  QObject::connect(embedded.get(), &EmbeddedControl::clickEvent, this, &ControlWidget::clicked);
  QObject::connect(embedded.get(), &EmbeddedControl::doubleClickEvent, this,
                   &ControlWidget::doubleClicked);
  QObject::connect(embedded.get(), &EmbeddedControl::framesPerSecondEvent, this,
                   &ControlWidget::framesPerSecond);
  // The old one retires only now, once the new one is in place.
  embedded_ = std::move(embedded);
  update();
}

QtControlSite& ControlWidget::renew() {
  const int width = site().extentWidth(), height = site().extentHeight();
  start(EmbeddedControlPtr(new EmbeddedControl(this, width, height)));
  return site();
}

void ControlWidget::createControl(std::string_view progId, host::PropertyBag* bag) {
  if (hasControl()) throw std::logic_error("This ControlWidget already embeds a control.");
  embed(host::createControl(progId, site()), bag);
}

void ControlWidget::embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) {
  // The front may be renewed from a slot while the control starts: the one embedding goes on.
  EmbeddedControl& embedded = *embedded_;
  try {
    embedded.embed(std::move(control), bag, false);
    // Visible as the widget is now: a slot may have hidden it while the control started.
    embedded.setShown(isVisible());
  } catch (...) {
    update();
    throw;
  }
  update();
}

host::DispatchObject& ControlWidget::dispatch() const {
  return object().dispatch();
}

host::ControlObject& ControlWidget::object() const {
  host::ControlObject* object = embedded_->object();
  if (!object) throw std::logic_error("This ControlWidget embeds no control.");
  return *object;
}

void ControlWidget::setPlacementTwips(int left, int top, int width, int height) {
  const double tpp = site().twipsPerPixel();
  move(int(std::lround(left / tpp)), int(std::lround(top / tpp)));
  site().setExtent(width, height);
}

QSize ControlWidget::sizeHint() const {
  return embedded_->placedPixels();
}

QSize ControlWidget::minimumSizeHint() const {
  // Layouts keep above the size the control would snap to anyway.
  return embedded_->minimumPixels();
}

QSize ControlWidget::extentPixels() const {
  return {site().pixelsOf(site().extentWidth()), site().pixelsOf(site().extentHeight())};
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRectF dirty = event->rect();
  static const QImage none;
  const RasterSurface* surface = site().visibleSurface();
  const QImage& picture = surface ? surface->qimage() : none;
  // The surface draws in device pixels at the ratio it carries: a part of it goes to the same
  // part of the widget, one image pixel to one device pixel when the widget's ratio is the same.
  const double ratio = picture.devicePixelRatio();
  const QRectF covered(QPointF(0, 0), picture.deviceIndependentSize());
  const QRectF part = covered.intersected(dirty);
  if (!part.isEmpty())
    painter.drawImage(
        part, picture,
        QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio));
  // Right of the picture, then below it.
  const QRectF right(covered.width(), 0, width() - covered.width(), height());
  const QRectF below(0, covered.height(), covered.width(), height() - covered.height());
  for (const QRectF& rest : {right.intersected(dirty), below.intersected(dirty)})
    if (!rest.isEmpty()) painter.fillRect(rest, palette().window());
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!embedded_) return;  // the first site is still being made
  // A resize the site made for the control's own setExtent already matches the extent, which
  // keeps its exact twips; any other comes from the host or the window system.
  if (event->size() == extentPixels()) return;
  site().setExtent(site().twipsOf(event->size().width()), site().twipsOf(event->size().height()));
}

void ControlWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  embedded_->setShown(true);
}

void ControlWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  embedded_->setShown(false);
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
  embedded_->pressed(event->button());
  event->accept();
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
  embedded_->released(event->button(), rect().contains(event->position().toPoint()));
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  embedded_->doubleClicked(event->button());
}

}  // namespace qthost
