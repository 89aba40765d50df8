// SPDX-License-Identifier: MIT
#include "widget/qml/VisuItem.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "widget/TypedAccessors.h"

namespace visualization {

namespace {

// Hosts the control inside a Qt Quick item. The core asks freshSite() for a site and then hands
// embed() the control made on it, so embedded_ is set before embed() dereferences it. Pixels the
// control changes come back as a signal of the site, which schedules an update() and so a paint()
// of the site's surface. Size, visibility and mouse input go the other way, from the item to
// embedded_.
Q_LOGGING_CATEGORY(lcFrames, "visualization.frames", QtWarningMsg)

}  // namespace

VisuItem::VisuItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), core_(*this, *this, visuSignalsOf<VisuItem>()) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setOpaquePainting(true);
  core_.start();
  // The implicit size comes from the first site; a control placed at 40 by 20 pixels gives an item
  // of 120 by 60.
  if (embedded_)
    setImplicitSize(3 * embedded_->placedPixels().width(), 3 * embedded_->placedPixels().height());
}

VisuItem::~VisuItem() = default;

qthost::QtControlSite& VisuItem::freshSite() {
  const int w = int(std::lround(width())), h = int(std::lround(height()));
  auto fresh = qthost::EmbeddedControlPtr(new qthost::EmbeddedControl);
  qthost::QtControlSite& site = fresh->site();
  // An item without a size yet, as during its construction, leaves the site the extent it was made
  // with.
  if (w > 0 && h > 0) site.setExtent(site.twipsOf(w), site.twipsOf(h));
  // Only what a frame changed is painted again; a frame that changed nothing repaints nothing.
  QObject::connect(&site, &qthost::QtControlSite::visiblePixelsChanged, this,
                   [this](const QRect& changed) { update(changed); });
  // The old control retires only now, once the new one is in place.
  embedded_ = std::move(fresh);
  return site;
}

void VisuItem::embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag) {
  // A slot may renew the item while the control starts: the one embedding goes on.
  qthost::EmbeddedControl& embedded = *embedded_;
  embedded.embed(std::move(control), bag, false);
  // Visible as the item is now: a slot may have hidden it while the control started.
  embedded.setShown(isVisible());
  update();
}

host::ControlObject* VisuItem::object() const {
  return embedded_ ? embedded_->object() : nullptr;
}

void VisuItem::placeControl() {
  if (!embedded_) return;
  qthost::QtControlSite& site = embedded_->site();
  site.setExtent(site.twipsOf(int(std::lround(width()))), site.twipsOf(int(std::lround(height()))));
}

void VisuItem::paint(QPainter* painter) {
  const qthost::RasterSurface* surface = embedded_ ? embedded_->site().visibleSurface() : nullptr;
  painter->fillRect(boundingRect(), fillColor());
  if (!surface || surface->qimage().isNull()) return;
  painter->drawImage(QPoint(0, 0), surface->qimage());
  if (!painted_)
    qCDebug(lcFrames, "first frame painted, %dx%d", surface->qimage().width(),
            surface->qimage().height());
  painted_ = true;
}

void VisuItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size() && newGeometry.width() > 0 &&
      newGeometry.height() > 0)
    placeControl();
}

void VisuItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && embedded_) embedded_->setShown(value.boolValue);
}

void VisuItem::mousePressEvent(QMouseEvent* event) {
  if (embedded_) embedded_->pressed(event->button());
  // Accepting the press keeps the mouse grab here, so the release arrives even when the pointer
  // has left the item.
  event->accept();
}

void VisuItem::mouseReleaseEvent(QMouseEvent* event) {
  // contains() tells a release over the item from one after the pointer was dragged off it.
  if (embedded_) embedded_->released(event->button(), contains(event->position()));
}

void VisuItem::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (embedded_) embedded_->doubleClicked(event->button());
}

bool VisuItem::pushSamples(const QList<qreal>& samples, int channels, int rate) {
  // The core takes spans of float or 16-bit integers, so the doubles are narrowed into a copy that
  // lives until the call returns.
  std::vector<float> floats(samples.begin(), samples.end());
  return core_.pushSamples(floats, channels, rate);
}

// These two names tell the macro below which class gets the accessors and which member they go
// through.
#define VISU_ACCESSOR_CLASS VisuItem
#define VISU_ACCESSOR_CORE core_
VISU_DEFINE_TYPED_ACCESSORS

}  // namespace visualization
