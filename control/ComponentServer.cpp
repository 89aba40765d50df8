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
#include "control/pages/General.h"
#include "platform/host/Component.h"
#include "platform/host/Registry.h"
#include "visualization/visualization_export.h"

namespace {

using host::HRESULT;

// What keeps the library loaded: objects alive, factories handed out, and server locks.
std::atomic<int> liveObjects{0};
std::atomic<int> liveFactories{0};
std::atomic<int> serverLocks{0};

// One control instance, handed to the host as a ControlObject. Its destructor is private, so it
// can't be a local or a member of something else: it is made with new and ends through release().
class VisuObject final : public host::ControlObject {
 public:
  // dispatch_ holds on to visu_, so visu_ must stay declared before it. The count goes up only
  // after both members are built: if either constructor throws, the destructor never runs and
  // liveObjects is still right.
  explicit VisuObject(host::ControlSite& site) : visu_(site), dispatch_(visu_) { ++liveObjects; }

  host::ControlEvents& events() override { return visu_; }
  host::DispatchObject& dispatch() override { return dispatch_; }
  void* queryInterface(std::string_view interfaceId) override {
    // The cast to the base comes before the conversion to void*, because the base may sit at
    // another address than the Visu. A caller must cast back to exactly this type.
    if (interfaceId == typelib::kVisuInterfaceId) return static_cast<VisuDualInterface*>(&visu_);
    // The class itself, for in-process tools built with this library.
    if (interfaceId == typelib::kVisuClassId) return &visu_;
    if (interfaceId == typelib::kTypeLibraryInterfaceId)
      return const_cast<typelib::Library*>(&typelib::visualization());
    // This is the address of the span member, not of the ids, so it is valid only while this
    // object lives.
    if (interfaceId == typelib::kPropertyPagesId) return &pages_;
    return nullptr;
  }
  void release() override { delete this; }

 private:
  ~VisuObject() { --liveObjects; }
  Visu visu_;
  VisuDispatch dispatch_;
  std::span<const std::string_view> pages_{typelib::kVisuPropertyPages};
};

class VisuFactory final : public host::ClassFactory {
 public:
  HRESULT createInstance(host::ControlSite& site, host::ControlObject** object) override {
    if (!object) return host::E_POINTER;
    *object = nullptr;
    // An exception from the constructor skips the assignment, so *object stays null when E_FAIL is
    // returned.
    try {
      *object = new VisuObject(site);
      return host::S_OK;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Visualization: the control could not be created: %s\n", e.what());
      return host::E_FAIL;
    }
  }
  HRESULT lockServer(bool lock) override {
    // Locks add up and each needs its own unlock: two locks and one unlock leave 1, which still
    // keeps the library loaded.
    serverLocks += lock ? 1 : -1;
    return host::S_OK;
  }
  // The factory is a static object, so nothing is deleted here. This gives back the count
  // DllGetClassObject took, once per successful call.
  void release() override { --liveFactories; }
};

VisuFactory visuFactory;

// The two property pages.
template <typename Page>
class PageFactory final : public qthost::PageFactory {
 public:
  HRESULT createPage(QWidget* parent, qthost::PropertyPage** page) override {
    if (!page) return host::E_POINTER;
    *page = new Page(parent);
    return host::S_OK;
  }
  void release() override { --liveFactories; }
};

PageFactory<General> generalFactory;
PageFactory<About> aboutFactory;

// Asks the loader which file holds liveObjects. That variable lives in this library, so the answer
// is the library's own path and not the host program's. Empty when the lookup fails.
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
// Registering and unregistering both take the key from here, so they can't drift apart.
std::string typelibKey() {
  return "TypeLib " + str(typelib::kLibraryId);
}

}  // namespace

// Hosts find these four by name (dlsym); nothing else of the control leaves the library.
extern "C" {

VISUALIZATION_EXPORT HRESULT DllGetClassObject(const char* classId, const char* interfaceId,
                                               void** out) {
  if (!out) return host::E_POINTER;
  *out = nullptr;
  // Checked before the next line, since a string_view can't be built from a null pointer.
  if (!classId || !interfaceId) return host::E_POINTER;
  const std::string_view cls = classId, iid = interfaceId;
  if (cls == typelib::kVisuClassId) {
    if (iid != host::kClassFactoryId) return host::E_NOINTERFACE;
    // Counted only once class and interface both match, so a failed request leaves nothing to
    // release.
    ++liveFactories;
    *out = static_cast<host::ClassFactory*>(&visuFactory);
    return host::S_OK;
  }
  if (cls == typelib::kGeneralClassId || cls == typelib::kAboutClassId) {
    if (iid != qthost::kPageFactoryId) return host::E_NOINTERFACE;
    ++liveFactories;
    if (cls == typelib::kGeneralClassId)
      *out = static_cast<qthost::PageFactory*>(&generalFactory);
    else
      *out = static_cast<qthost::PageFactory*>(&aboutFactory);
    return host::S_OK;
  }
  return host::CLASS_E_CLASSNOTAVAILABLE;
}

VISUALIZATION_EXPORT HRESULT DllCanUnloadNow() {
  // A host that gets a factory, creates a control and releases the factory still has liveObjects
  // at 1, so the answer is S_FALSE until the control is released too.
  return liveObjects == 0 && liveFactories == 0 && serverLocks == 0 ? host::S_OK : host::S_FALSE;
}

VISUALIZATION_EXPORT HRESULT DllRegisterServer() {
  try {
    const std::string library = libraryPath();
    // Without a path the entries would point nowhere, so this gives up before the registry is even
    // loaded.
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
    // Hosts call this through a C entry point, so the failure is turned into a result code here.
    std::fprintf(stderr, "Visualization: %s\n", e.what());
    return host::SELFREG_E_CLASS;
  }
}

VISUALIZATION_EXPORT HRESULT DllUnregisterServer() {
  try {
    host::Registry registry = host::Registry::load();
    // The same five keys DllRegisterServer sets. An entry added there needs its key here, or it
    // stays behind after unregistering.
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
