// SPDX-License-Identifier: MIT
#include "platform/qt/EmbeddedControl.h"

#include <QWidget>
#include <stdexcept>

#include "platform/host/TypeInfo.h"

namespace qthost {

// Runs one control's life on a site of its own: embed starts it, the show and mouse calls pass the
// front's state on as control events, and release ends it. Calls into the control go through
// events_, which stays null until startControl has returned, so input that arrives earlier raises
// nothing. Events the control raises come back through the site's eventRaised signal and leave as
// this object's signals, matched by the identifiers findEvents looked up.
EmbeddedControl::EmbeddedControl(QWidget* container, int widthTwips, int heightTwips)
    : site_(std::make_unique<QtControlSite>(container)) {
  QObject::connect(site_.get(), &QtControlSite::eventRaised, this, &EmbeddedControl::forwardEvent);
  site_->setExtent(widthTwips, heightTwips);
}

EmbeddedControl::~EmbeddedControl() {
  release();
}

void EmbeddedControl::embed(std::unique_ptr<host::ControlInstance> control, host::PropertyBag* bag,
                            bool visible) {
  if (!control) throw std::invalid_argument("EmbeddedControl::embed needs a control.");
  if (instance_) throw std::logic_error("This front already embeds a control.");
  instance_ = std::move(control);
  // Looked up before the control starts, so that events it raises while starting are already
  // forwarded.
  findEvents();
  host::ControlEvents& events = instance_->events();
  try {
    site_->startControl(events, bag);
    events_ = &events;
    // The extent is read back after startControl, so a size set during startup is kept.
    site_->setExtent(site_->extentWidth(), site_->extentHeight());
    setShown(visible);
  } catch (...) {
    // release tests instance_, not events_, so Terminate is raised even when startControl itself
    // threw.
    release();
    throw;
  }
}

// Terminate runs while the site is still attached; events_ is cleared before the instance it
// points into is destroyed. A second call finds no instance and does nothing.
void EmbeddedControl::release() {
  if (!instance_) return;
  {
    const QtControlSite::Call call(*site_);
    instance_->events().Terminate();
  }
  site_->attach(nullptr);
  events_ = nullptr;
  shown_ = pressed_ = false;
  instance_.reset();
}

void EmbeddedControl::findEvents() {
  clickId_ = doubleClickId_ = framesPerSecondId_ = 0;
  const auto* library = static_cast<const typelib::Library*>(
      instance_->object().queryInterface(typelib::kTypeLibraryInterfaceId));
  if (!library) return;
  for (const typelib::Entry& control : library->entries) {
    if (control.kind != typelib::EntryKind::ControlClass) continue;
    for (const typelib::Entry& source : library->entries) {
      if (source.name != control.sourceInterface) continue;
      for (const typelib::Member& m : source.members) {
        if (m.kind != typelib::MemberKind::Event) continue;
        if (m.name == "Click") clickId_ = m.dispid;
        if (m.name == "DoubleClick") doubleClickId_ = m.dispid;
        if (m.name == "FramesPerSecond") framesPerSecondId_ = m.dispid;
      }
    }
    // Only the first control class in the library counts.
    return;
  }
}

void EmbeddedControl::setShown(bool shown) {
  if (!events_ || shown == shown_) return;
  // Set before the call, so a nested setShown with the same value returns early.
  shown_ = shown;
  const QtControlSite::Call call(*site_);
  if (shown)
    events_->Show();
  else
    events_->Hide();
}

void EmbeddedControl::pressed(Qt::MouseButton button) {
  if (button == Qt::LeftButton) pressed_ = true;
}

void EmbeddedControl::released(Qt::MouseButton button, bool inside) {
  if (button != Qt::LeftButton) return;
  const bool click = pressed_ && inside;
  pressed_ = false;
  if (!click || !events_) return;
  const QtControlSite::Call call(*site_);
  events_->Click();
}

void EmbeddedControl::doubleClicked(Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  // Press, release, double click, release gives one Click: the last release finds pressed_ false.
  pressed_ = false;
  if (!events_) return;
  const QtControlSite::Call call(*site_);
  events_->DoubleClick();
}

QSize EmbeddedControl::placedPixels() const {
  return {site_->pixelsOf(kPlacedWidth), site_->pixelsOf(kPlacedHeight)};
}

QSize EmbeddedControl::minimumPixels() const {
  return {site_->pixelsOf(kMinimumWidth), site_->pixelsOf(kMinimumHeight)};
}

void EmbeddedControl::forwardEvent(int dispid, std::span<const host::Variant> args) {
  // 0 marks an event that was not found, so it would match every missing one.
  if (dispid == 0) return;
  if (dispid == clickId_) emit clickEvent();
  if (dispid == doubleClickId_) emit doubleClickEvent();
  if (dispid == framesPerSecondId_ && args.size() == 1 && args[0].isLong())
    emit framesPerSecondEvent(args[0].asLong());
}

void EmbeddedControl::Retire::operator()(EmbeddedControl* embedded) const {
  if (!embedded) return;
  embedded->site_->retire();
  QObject::disconnect(embedded, nullptr, nullptr, nullptr);
  // deleteLater, not delete, once the calls have returned: what called them may still be
  // unwinding through this object.
  if (embedded->site_->busy())
    embedded->site_->whenIdle([embedded] { embedded->deleteLater(); });
  else
    delete embedded;
}

}  // namespace qthost
