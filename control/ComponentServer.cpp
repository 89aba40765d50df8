// SPDX-License-Identifier: MIT
// The entry points of the component library: registration, the class factory, and whether the
// library can be unloaded.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "control/TypeLibrary.h"
#include "control/Visu.h"
#include "control/VisuDispatch.h"
#include "platform/host/Component.h"
#include "platform/host/Registry.h"

namespace {

using host::HRESULT;

// What keeps the library loaded: objects alive, factories handed out, and server locks.
std::atomic<int> liveObjects{0};
std::atomic<int> liveFactories{0};
std::atomic<int> serverLocks{0};

class VisuObject final : public host::ControlObject {
 public:
  explicit VisuObject(host::ControlSite& site) : visu_(site), dispatch_(visu_) { ++liveObjects; }

  host::ControlEvents& events() override { return visu_; }
  host::DispatchObject& dispatch() override { return dispatch_; }
  void* queryInterface(std::string_view interfaceId) override {
    if (interfaceId == typelib::kVisuInterfaceId) return static_cast<VisuDualInterface*>(&visu_);
    // The class itself, for in-process tools built with this library.
    if (interfaceId == typelib::kVisuClassId) return &visu_;
    return nullptr;
  }
  void release() override { delete this; }

 private:
  ~VisuObject() { --liveObjects; }
  Visu visu_;
  VisuDispatch dispatch_;
};

class VisuFactory final : public host::ClassFactory {
 public:
  HRESULT createInstance(host::ControlSite& site, host::ControlObject** object) override {
    if (!object) return host::E_POINTER;
    *object = nullptr;
    try {
      *object = new VisuObject(site);
      return host::S_OK;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Visualization: the control could not be created: %s\n", e.what());
      return host::E_FAIL;
    }
  }
  HRESULT lockServer(bool lock) override {
    serverLocks += lock ? 1 : -1;
    return host::S_OK;
  }
  void release() override { --liveFactories; }
};

VisuFactory visuFactory;

std::string libraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&liveObjects), &info) && info.dli_fname) return info.dli_fname;
  return "";
}

std::string str(std::string_view s) {
  return std::string(s);
}

std::string pageKey(std::string_view classId) {
  return str(classId);
}
std::string typelibKey() {
  return "TypeLib " + str(typelib::kLibraryId);
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const char* classId, const char* interfaceId, void** out) {
  if (!out) return host::E_POINTER;
  *out = nullptr;
  if (!classId || !interfaceId) return host::E_POINTER;
  if (typelib::kVisuClassId != classId) return host::CLASS_E_CLASSNOTAVAILABLE;
  if (host::kClassFactoryId != interfaceId) return host::E_NOINTERFACE;
  ++liveFactories;
  *out = static_cast<host::ClassFactory*>(&visuFactory);
  return host::S_OK;
}

HRESULT DllCanUnloadNow() {
  return liveObjects == 0 && liveFactories == 0 && serverLocks == 0 ? host::S_OK : host::S_FALSE;
}

HRESULT DllRegisterServer() {
  try {
    const std::string library = libraryPath();
    if (library.empty()) return host::SELFREG_E_CLASS;
    host::Registry registry = host::Registry::load();
    registry.set({str(typelib::kVisuProgId),
                  {{"clsid", str(typelib::kVisuClassId)},
                   {"control", "true"},
                   {"library", library},
                   {"typelib", str(typelib::kLibraryId) + " 1.0"},
                   {"events", str(typelib::kVisuEventsId)}}});
    registry.set({str(typelib::kVisuClassId),
                  {{"progid", str(typelib::kVisuProgId)}, {"name", "Visu"}, {"library", library}}});
    registry.set({pageKey(typelib::kGeneralClassId),
                  {{"name", "General"}, {"page", "true"}, {"library", library}}});
    registry.set({pageKey(typelib::kAboutClassId),
                  {{"name", "About"}, {"page", "true"}, {"library", library}}});
    registry.set(
        {typelibKey(), {{"name", "Visualization"}, {"version", "1.0"}, {"library", library}}});
    registry.save();
    return host::S_OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Visualization: %s\n", e.what());
    return host::SELFREG_E_CLASS;
  }
}

HRESULT DllUnregisterServer() {
  try {
    host::Registry registry = host::Registry::load();
    for (const std::string& key :
         {str(typelib::kVisuProgId), str(typelib::kVisuClassId), pageKey(typelib::kGeneralClassId),
          pageKey(typelib::kAboutClassId), typelibKey()})
      registry.remove(key);
    registry.save();
    return host::S_OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Visualization: %s\n", e.what());
    return host::SELFREG_E_CLASS;
  }
}

}  // extern "C"
