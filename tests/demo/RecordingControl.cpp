// SPDX-License-Identifier: MIT
#include "tests/demo/RecordingControl.h"

#include <dlfcn.h>

#include <atomic>

#include "control/interface/VisuProperties.h"
#include "control/library/TypeLibrary.h"
#include "platform/host/Component.h"
#include "platform/host/PropertyBag.h"
#include "platform/host/Registry.h"
#include "platform/host/Text.h"

namespace {

using host::HRESULT;
using recording_control::Log;

std::atomic<int> live{0};

class RecordingObject final : public host::ControlObject,
                              host::ControlEvents,
                              host::DispatchObject {
 public:
  explicit RecordingObject(host::ControlSite& site) : site_(site) { ++live; }

  host::ControlEvents& events() override { return *this; }
  host::DispatchObject& dispatch() override { return *this; }
  void* queryInterface(std::string_view id) override {
    if (id == recording_control::kLogInterfaceId) return &log_;
    // The real control's description, from which a host learns the events' identifiers.
    if (id == typelib::kTypeLibraryInterfaceId)
      return const_cast<typelib::Library*>(&typelib::visualization());
    return nullptr;
  }
  void release() override { delete this; }

  // Lifecycle: recorded, and the bag's keys read back the way the real control reads them.
  void Initialize() override { log_.lifecycle.push_back("Initialize"); }
  void InitProperties() override { log_.lifecycle.push_back("InitProperties"); }
  void ReadProperties(host::PropertyBag& bag) override {
    log_.lifecycle.push_back("ReadProperties");
    for (const VisuPropertyInfo& info : kVisuProperties) {
      host::Variant v = bag.read(info.key, host::Variant());
      if (!v.isEmpty()) log_.bagRead.emplace_back(std::string(info.key), v);
    }
  }
  void WriteProperties(host::PropertyBag&) override { log_.lifecycle.push_back("WriteProperties"); }
  void Resize() override {
    log_.lifecycle.push_back("Resize " + std::to_string(site_.extentWidth()) + "x" +
                             std::to_string(site_.extentHeight()));
  }
  void Show() override { log_.lifecycle.push_back("Show"); }
  void Hide() override { log_.lifecycle.push_back("Hide"); }
  void Terminate() override { log_.lifecycle.push_back("Terminate"); }
  void Click() override {}
  void DoubleClick() override {}

  // Dispatch: the real control's names and identifiers; puts are recorded, never converted.
  std::int32_t idOfName(std::string_view name) const override {
    for (const VisuPropertyInfo& info : kVisuProperties)
      if (host::equalsIgnoringCase(info.name, name)) return dispidOf(info.id);
    throw host::DispatchError("no property " + std::string(name));
  }
  host::Variant get(std::int32_t dispid) const override {
    const_cast<Log&>(log_).gets.push_back(dispid);
    return host::Variant(std::int32_t{0});
  }
  void put(std::int32_t dispid, const host::Variant& value) override {
    log_.puts.push_back({dispid, value, false});
    // Switched on, it reports a frame rate at once, so a host's handler can be seen.
    if (dispid == dispidOf(VisuProperty::Enabled) && value.isBoolean() && value.asBoolean()) {
      const host::Variant fps[] = {host::Variant(std::int32_t{40})};
      site_.raiseEvent(kDispidFramesPerSecond, fps);
    }
  }
  void putRef(std::int32_t dispid, const host::Variant& value) override {
    log_.puts.push_back({dispid, value, true});
  }

 private:
  ~RecordingObject() { --live; }
  host::ControlSite& site_;
  Log log_;
};

class Factory final : public host::ClassFactory {
 public:
  HRESULT createInstance(host::ControlSite& site, host::ControlObject** object) override {
    *object = new RecordingObject(site);
    return host::S_OK;
  }
  HRESULT lockServer(bool) override { return host::S_OK; }
  void release() override {}
};

Factory factory;

std::string libraryPath() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&live), &info) && info.dli_fname ? info.dli_fname : "";
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const char* classId, const char* interfaceId, void** out) {
  if (!out || !classId || !interfaceId) return host::E_POINTER;
  *out = nullptr;
  if (typelib::kVisuClassId != classId) return host::CLASS_E_CLASSNOTAVAILABLE;
  if (host::kClassFactoryId != interfaceId) return host::E_NOINTERFACE;
  *out = static_cast<host::ClassFactory*>(&factory);
  return host::S_OK;
}

HRESULT DllCanUnloadNow() {
  return live == 0 ? host::S_OK : host::S_FALSE;
}

HRESULT DllRegisterServer() {
  try {
    host::Registry r = host::Registry::load();
    r.set({std::string(typelib::kVisuProgId),
           {{"clsid", std::string(typelib::kVisuClassId)},
            {"control", "true"},
            {"library", libraryPath()}}});
    r.save();
    return host::S_OK;
  } catch (...) {
    return host::SELFREG_E_CLASS;
  }
}

HRESULT DllUnregisterServer() {
  try {
    host::Registry r = host::Registry::load();
    r.remove(typelib::kVisuProgId);
    r.save();
    return host::S_OK;
  } catch (...) {
    return host::SELFREG_E_CLASS;
  }
}

}  // extern "C"
