// SPDX-License-Identifier: MIT
#include "widget/qml/VisuItem.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "widget/TypedAccessors.h"

namespace visualization {

namespace {

// A newly placed control's extent, in twips.
constexpr int kPlacedWidth = 1500, kPlacedHeight = 450;

}  // namespace

VisuItem::VisuItem(QQuickItem* parent) : QQuickPaintedItem(parent), core_(*this, *this) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setOpaquePainting(true);
  core_.start();
}

VisuItem::~VisuItem() {
  release();
}

qthost::QtControlSite& VisuItem::freshSite() {
  release();
  site_ = std::make_unique<qthost::QtControlSite>();
  // Only what a frame changed is painted again; a frame that changed nothing repaints nothing.
  QObject::connect(site_.get(), &qthost::QtControlSite::visiblePixelsChanged, this,
                   [this](const QRect& changed) { update(changed); });
  if (width() > 0 && height() > 0)
    placeControl();
  else
    site_->setExtent(kPlacedWidth, kPlacedHeight);
  return *site_;
}

void VisuItem::embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) {
  instance_ = std::move(control);
  host::ControlEvents& events = instance_->events();
  try {
    site_->startControl(events, bag);
    events_ = &events;
    site_->setExtent(site_->extentWidth(), site_->extentHeight());
    showControl(isVisible());
  } catch (...) {
    release();
    throw;
  }
  update();
}

host::ControlObject* VisuItem::object() const {
  return instance_ ? &instance_->object() : nullptr;
}

void VisuItem::release() {
  if (instance_) instance_->events().Terminate();
  if (site_) site_->attach(nullptr);
  events_ = nullptr;
  shown_ = pressed_ = false;
  instance_.reset();
}

void VisuItem::placeControl() {
  if (!site_) return;
  site_->setExtent(site_->twipsOf(int(std::lround(width()))),
                   site_->twipsOf(int(std::lround(height()))));
}

void VisuItem::showControl(bool visible) {
  if (!events_ || visible == shown_) return;
  shown_ = visible;
  if (visible)
    events_->Show();
  else
    events_->Hide();
}

void VisuItem::paint(QPainter* painter) {
  const qthost::RasterSurface* surface = site_ ? site_->visibleSurface() : nullptr;
  painter->fillRect(boundingRect(), fillColor());
  if (surface && !surface->qimage().isNull()) painter->drawImage(QPoint(0, 0), surface->qimage());
}

void VisuItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size() && newGeometry.width() > 0 &&
      newGeometry.height() > 0)
    placeControl();
}

void VisuItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged) showControl(value.boolValue);
}

void VisuItem::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void VisuItem::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && contains(event->position());
  pressed_ = false;
  if (click && events_) events_->Click();
}

void VisuItem::mouseDoubleClickEvent(QMouseEvent* event) {
  // The release that ends a double click is not another click.
  pressed_ = false;
  event->accept();
  if (events_) events_->DoubleClick();
}

#define VISU_ACCESSOR_CLASS VisuItem
#define VISU_ACCESSOR_CORE core_
VISU_DEFINE_TYPED_ACCESSORS

}  // namespace visualization
