// SPDX-License-Identifier: MIT
// The entry points of the component library: registration, the class factory, and whether the
// library can be unloaded.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "control/Visu.h"
#include "control/VisuDispatch.h"
#include "control/library/PageClasses.h"
#include "control/library/TypeLibrary.h"
#include "platform/host/Component.h"
#include "platform/host/Registry.h"
#include "visualization/visualization_export.h"

namespace {

using host::HRESULT;

// What keeps the library loaded: objects alive, factories handed out, and server locks.
std::atomic<int> liveObjects{0};
// Counts factory references handed out, not factory objects: DllGetClassObject adds one for each
// success, and the factory's release() takes one away, directly here or through factoryReleased()
// for the page factories.
std::atomic<int> liveFactories{0};
std::atomic<int> serverLocks{0};

// One control as the host holds it. The count goes up in the constructor's body, after both
// members are built, so a constructor that throws leaves it unchanged. visu_ must stay declared
// before dispatch_, which is constructed from it.
class VisuObject final : public host::ControlObject {
 public:
  explicit VisuObject(host::ControlSite& site) : visu_(site), dispatch_(visu_) { ++liveObjects; }

  host::ControlEvents& events() override { return visu_; }
  host::DispatchObject& dispatch() override { return dispatch_; }
  // The result is an untyped pointer, so the caller must cast it back to exactly the type returned
  // for that identifier; the cast to VisuDualInterface picks that base before the type is lost. No
  // reference is counted: pointers into this object end with release(). An unknown identifier
  // gives null.
  void* queryInterface(std::string_view interfaceId) override {
    if (interfaceId == typelib::kVisuInterfaceId) return static_cast<VisuDualInterface*>(&visu_);
    // The class itself, for in-process tools built with this library.
    if (interfaceId == typelib::kVisuClassId) return &visu_;
    if (interfaceId == typelib::kTypeLibraryInterfaceId)
      return const_cast<typelib::Library*>(&typelib::visualization());
    if (interfaceId == typelib::kPropertyPagesId) return &pages_;
    if (interfaceId == kBandSourceSlotId) return visu_.bandSourceSlot();
    return nullptr;
  }
  void release() override { delete this; }

 private:
  // Private, so that a host can end the object only through release().
  ~VisuObject() { --liveObjects; }
  Visu visu_;
  VisuDispatch dispatch_;
  std::span<const std::string_view> pages_{typelib::kVisuPropertyPages};
};

class VisuFactory final : public host::ClassFactory {
 public:
  // The result is nulled before anything can fail, so a failed call leaves no stale pointer. A
  // standard exception from the control's construction ends here as E_FAIL instead of reaching the
  // host.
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
  // Every lock needs its matching unlock; the count is a plain sum, and DllCanUnloadNow wants it
  // at exactly 0.
  HRESULT lockServer(bool lock) override {
    serverLocks += lock ? 1 : -1;
    return host::S_OK;
  }
  // The factory is a static object shared by all callers, so a release lowers the count and
  // deletes nothing.
  void release() override { --liveFactories; }
};

VisuFactory visuFactory;

// Asks the loader which module contains liveObjects, a variable of this library, and so finds the
// library's own path rather than the host program's. Gives an empty string when the look-up fails.
std::string libraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&liveObjects), &info) && info.dli_fname) return info.dli_fname;
  return "";
}

std::string str(std::string_view s) {
  return std::string(s);
}

std::string typelibKey() {
  return "TypeLib " + str(typelib::kLibraryId);
}

}  // namespace

void visu_library::factoryReleased() {
  --liveFactories;
}

// Hosts find these four by name (dlsym); nothing else of the control leaves the library.
extern "C" {

// The control's class is tried first, then the page classes. *out is nulled before the identifiers
// are checked, and a reference is counted only together with S_OK, so a refused request never
// keeps the library loaded.
VISUALIZATION_EXPORT HRESULT DllGetClassObject(const char* classId, const char* interfaceId,
                                               void** out) {
  if (!out) return host::E_POINTER;
  *out = nullptr;
  if (!classId || !interfaceId) return host::E_POINTER;
  const std::string_view cls = classId, iid = interfaceId;
  if (cls == typelib::kVisuClassId) {
    if (iid != host::kClassFactoryId) return host::E_NOINTERFACE;
    ++liveFactories;
    *out = static_cast<host::ClassFactory*>(&visuFactory);
    return host::S_OK;
  }
  // getPageFactory only looks the factory up; the count is raised here and lowered by
  // factoryReleased().
  const HRESULT page = visu_library::getPageFactory(cls, iid, out);
  if (page == host::S_OK) ++liveFactories;
  return page;
}

VISUALIZATION_EXPORT HRESULT DllCanUnloadNow() {
  return liveObjects == 0 && liveFactories == 0 && serverLocks == 0 ? host::S_OK : host::S_FALSE;
}

// Writes the program identifier and the class identifier as records that point at each other, then
// one record for each page class and one for the type library. Standard exceptions become
// SELFREG_E_CLASS.
VISUALIZATION_EXPORT HRESULT DllRegisterServer() {
  try {
    const std::string library = libraryPath();
    // Checked before the registry is loaded: each record carries this path, so without it nothing
    // is registered.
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
    for (const visu_library::PageClass& page : visu_library::kPageClasses)
      registry.set(
          {str(page.classId), {{"name", str(page.name)}, {"page", "true"}, {"library", library}}});
    registry.set(
        {typelibKey(), {{"name", "Visualization"}, {"version", "1.0"}, {"library", library}}});
    registry.save();
    return host::S_OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Visualization: %s\n", e.what());
    return host::SELFREG_E_CLASS;
  }
}

// Removes the same keys that DllRegisterServer sets; a record added there needs its key here too.
VISUALIZATION_EXPORT HRESULT DllUnregisterServer() {
  try {
    host::Registry registry = host::Registry::load();
    for (const std::string& key :
         {str(typelib::kVisuProgId), str(typelib::kVisuClassId), typelibKey()})
      registry.remove(key);
    for (const visu_library::PageClass& page : visu_library::kPageClasses)
      registry.remove(page.classId);
    registry.save();
    return host::S_OK;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Visualization: %s\n", e.what());
    return host::SELFREG_E_CLASS;
  }
}

}  // extern "C"
