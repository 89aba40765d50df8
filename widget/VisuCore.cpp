// SPDX-License-Identifier: MIT
#include "widget/VisuCore.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "control/Visu.h"
#include "control/library/TypeLibrary.h"
#include "platform/host/BagFile.h"
#include "platform/host/Component.h"
#include "platform/host/Conversion.h"
#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "platform/qt/PngPictureCodec.h"
#include "platform/qt/SystemColours.h"

// The class factory of this very library: the widget needs no registry to find it.
extern "C" host::HRESULT DllGetClassObject(const char* classId, const char* interfaceId,
                                           void** out);

namespace visualization {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString describe(const host::Variant& v) {
  return fromUtf8(host::describeValue(v));
}

host::PictureRef toPicture(const QImage& image) {
  if (image.isNull()) return host::makeEmptyPicture();
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(argb.width()) * std::size_t(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y));
    pixels.insert(pixels.end(), line, line + argb.width());
  }
  return std::make_shared<const host::Picture>(argb.width(), argb.height(), std::move(pixels));
}

QImage toImage(const host::PictureRef& picture) {
  if (!picture || picture->isEmpty()) return {};
  // The picture's pixels are already QImage's ARGB32 rows; copy() detaches from them.
  return QImage(reinterpret_cast<const uchar*>(picture->pixels().data()), picture->width(),
                picture->height(), QImage::Format_ARGB32)
      .copy();
}

}  // namespace

std::unique_ptr<host::ControlInstance> createVisu(host::ControlSite& site) {
  void* out = nullptr;
  if (DllGetClassObject(std::string(typelib::kVisuClassId).c_str(),
                        std::string(host::kClassFactoryId).c_str(), &out) != host::S_OK ||
      !out)
    throw host::ComponentError("The Visualization library offers no Visu control.");
  auto* factory = static_cast<host::ClassFactory*>(out);
  host::ControlObject* object = nullptr;
  const host::HRESULT hr = factory->createInstance(site, &object);
  factory->release();
  if (hr != host::S_OK || !object)
    throw host::ComponentError("The Visu control could not be created; see the messages above.");
  return std::make_unique<host::ControlInstance>(nullptr, object);
}

VisuCore::VisuCore(QObject& owner, VisuFront& front) : owner_(owner), front_(front) {}

void VisuCore::start() {
  sink_ = qEnvironmentVariable("VISU_SINK");
  try {
    create(nullptr);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
  }
  announceChanges();
}

void VisuCore::create(host::PropertyBag* bag) {
  qthost::QtControlSite& site = front_.freshSite();
  site_ = &site;
  mixer::PulseMixerOptions options;
  options.sink = sink_.toStdString();
  const std::shared_ptr<mixer::PulseMixerDevice> device = mixer::createPulseMixerDevice(options);
  // The control's messages are errors of this widget: a library does not open modal boxes. They
  // also go to the log, since one raised while the widget is made reaches no slot yet. The
  // device knows why the mixer did not open, which the control's message does not say.
  site.setMessageBoxHandler([this, weak = std::weak_ptr(device)](std::string_view text) {
    QString message = fromUtf8(text);
    const auto opened = weak.lock();
    if (const std::string why = opened ? opened->lastError() : std::string(); !why.empty())
      message += QLatin1Char(' ') + fromUtf8(why).left(1).toUpper() + fromUtf8(why).mid(1) +
                 QLatin1Char('.');
    qWarning("Visualization: %s", qUtf8Printable(message));
    report(message);
  });
  QObject::connect(&site, &qthost::QtControlSite::eventRaised, this, &VisuCore::forwardEvent);
  QObject::connect(&site, &qthost::QtControlSite::propertyNotified, this,
                   &VisuCore::announceChanges);
  QObject::connect(&site, &qthost::QtControlSite::visibleSurfaceChanged, this,
                   [this] { emitFrameDrawn(); });
  // The control opens mixer device 0 while it initialises, and keeps that handle.
  mixer::ScopedMixerDevice sound(0, device);
  front_.embed(createVisu(site), bag);
}

bool VisuCore::snapshot(host::MemoryPropertyBag& bag) {
  host::ControlObject* object = front_.object();
  if (!object) return false;
  object->events().WriteProperties(bag);
  return true;
}

bool VisuCore::recreate(host::PropertyBag* bag, host::PropertyBag& previous) {
  QString failure;
  try {
    create(bag);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
    if (bag != &previous) {
      try {
        create(&previous);
      } catch (const std::exception& again) {
        report(QString::fromUtf8(again.what()));
      }
    }
  }
  announceChanges();
  // Last, so that errorString() names what failed rather than what the restored control said.
  if (!failure.isEmpty()) report(failure);
  return failure.isEmpty();
}

host::Variant VisuCore::value(VisuProperty p) const {
  host::ControlObject* object = front_.object();
  if (!object) return {};
  return object->dispatch().get(dispidOf(p));
}

std::int32_t VisuCore::longValue(VisuProperty p) const {
  const host::Variant v = value(p);
  return v.isLong() ? v.asLong() : 0;
}

bool VisuCore::booleanValue(VisuProperty p) const {
  const host::Variant v = value(p);
  return v.isBoolean() && v.asBoolean() != host::False;
}

QColor VisuCore::colourValue(VisuProperty p) const {
  const host::Variant v = value(p);
  if (!v.isLong()) return {};
  return QColor(qthost::toQRgb(static_cast<host::OLE_COLOR>(v.asLong())));
}

QImage VisuCore::picture() const {
  const host::Variant v = value(VisuProperty::BackgroundPicture);
  return v.isPicture() ? toImage(v.asPicture()) : QImage();
}

bool VisuCore::put(VisuProperty p, const host::Variant& v) {
  const bool byReference = propertyInfo(p).byReference;
  const QString name = fromUtf8(propertyInfo(p).name);
  host::ControlObject* object = front_.object();
  if (!object) {
    report(QStringLiteral("%1 cannot be set: the Visu control could not be created.").arg(name));
    return false;
  }
  host::DispatchObject& dispatch = object->dispatch();
  try {
    if (byReference)
      dispatch.putRef(dispidOf(p), v);
    else
      dispatch.put(dispidOf(p), v);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
  // The control's setters ignore a value out of their range; reading back shows it.
  const host::Variant now = dispatch.get(dispidOf(p));
  if (!byReference && now != v) {
    report(QStringLiteral("The Visu control refused %1 = %2 and keeps %3.")
               .arg(name, describe(v), describe(now)));
    return false;
  }
  return true;
}

bool VisuCore::setLong(VisuProperty p, std::int32_t value) {
  return put(p, host::Variant(value));
}

bool VisuCore::setBoolean(VisuProperty p, bool value) {
  return put(p, host::Variant::boolean(value));
}

bool VisuCore::setColour(VisuProperty p, const QColor& colour) {
  if (!colour.isValid()) {
    report(QStringLiteral("%1 needs a valid colour.").arg(fromUtf8(propertyInfo(p).name)));
    return false;
  }
  // 0x00BBGGRR, as the control keeps colours.
  const QRgb rgb = colour.rgb();
  const auto ole = static_cast<std::int32_t>(
      std::uint32_t(qRed(rgb)) | std::uint32_t(qGreen(rgb)) << 8 | std::uint32_t(qBlue(rgb)) << 16);
  return put(p, host::Variant(ole));
}

bool VisuCore::setPicture(const QImage& image) {
  return put(VisuProperty::BackgroundPicture, host::Variant(toPicture(image)));
}

void VisuCore::setSink(const QString& name) {
  if (name == sink_) return;
  host::MemoryPropertyBag previous;
  const bool had = snapshot(previous);
  sink_ = name;
  recreate(had ? &previous : nullptr, previous);
  emitOwner("sinkChanged");
}

bool VisuCore::save(const QString& fileName, const QString& section) {
  const std::filesystem::path path = fileName.toStdString();
  try {
    host::BagSection mine{section.toStdString(), {}};
    if (!snapshot(mine.bag)) {
      report(QStringLiteral("Nothing to save to %1: the Visu control could not be created.")
                 .arg(fileName));
      return false;
    }
    qthost::PngPictureCodec codec;
    // The other controls' sections stay; a file that cannot be read is not overwritten.
    std::vector<host::BagSection> sections;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) sections = host::readBagFile(path, codec);
    if (host::BagSection* old = host::findSection(sections, mine.name))
      *old = std::move(mine);
    else
      sections.push_back(std::move(mine));
    // An unnamed section may only come first.
    std::stable_partition(sections.begin(), sections.end(),
                          [](const host::BagSection& s) { return s.name.empty(); });
    host::writeBagFile(path, sections, codec);
    return true;
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
}

bool VisuCore::load(const QString& fileName, const QString& section) {
  std::vector<host::BagSection> sections;
  try {
    qthost::PngPictureCodec codec;
    sections = host::readBagFile(fileName.toStdString(), codec);
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
  host::BagSection* found = host::findSection(sections, section.toStdString());
  if (!found && sections.size() == 1 && sections.front().name.empty()) found = &sections.front();
  if (!found) {
    report(QStringLiteral("The property-bag file %1 has no section [%2].").arg(fileName, section));
    return false;
  }
  host::MemoryPropertyBag previous;
  const bool had = snapshot(previous);
  if (!had) return recreate(&found->bag, found->bag);
  return recreate(&found->bag, previous);
}

QImage VisuCore::frame() const {
  const qthost::RasterSurface* surface = site_ ? site_->visibleSurface() : nullptr;
  return surface ? surface->qimage().copy() : QImage();
}

void VisuCore::announceChanges() {
  const QMetaObject* meta = owner_.metaObject();
  for (const VisuPropertyInfo& info : kVisuProperties) {
    const auto i = std::size_t(info.id);
    host::Variant now = value(info.id);
    if (now == seen_[i]) continue;
    seen_[i] = std::move(now);
    const int index = meta->indexOfProperty(kQtPropertyNames[i].data());
    if (index >= 0) meta->property(index).notifySignal().invoke(&owner_, Qt::DirectConnection);
  }
}

void VisuCore::forwardEvent(int dispid, std::span<const host::Variant> args) {
  switch (dispid) {
    case kDispidClick:
      return emitOwner("clicked");
    case kDispidDoubleClick:
      return emitOwner("doubleClicked");
    case kDispidFramesPerSecond:
      if (args.size() == 1 && args[0].isLong())
        QMetaObject::invokeMethod(&owner_, "framesPerSecond", Qt::DirectConnection,
                                  Q_ARG(int, args[0].asLong()));
      return;
  }
}

void VisuCore::report(const QString& message) {
  error_ = message;
  QMetaObject::invokeMethod(&owner_, "errorOccurred", Qt::DirectConnection,
                            Q_ARG(QString, message));
}

// Once a frame: the signal is looked up by its name the first time only.
void VisuCore::emitFrameDrawn() {
  if (!frameDrawn_.isValid()) {
    const QMetaObject* meta = owner_.metaObject();
    frameDrawn_ = meta->method(meta->indexOfSignal("frameDrawn()"));
  }
  frameDrawn_.invoke(&owner_, Qt::DirectConnection);
}

void VisuCore::emitOwner(const char* signal) {
  QMetaObject::invokeMethod(&owner_, signal, Qt::DirectConnection);
}

}  // namespace visualization
