// SPDX-License-Identifier: MIT
#include "platform/host/ComponentLoader.h"

#include <dlfcn.h>

#include <cstdio>

namespace host {
namespace {

// Turns a registered programmatic identifier into a live control. The registry entry gives a class
// identifier and a library path; the library is opened and its four entry points resolved; its
// class factory then makes the object. The object travels back in one instance with the library
// reference that keeps its code loaded. A step that fails throws a ComponentError naming the
// control or the path, and what was already held is let go as the stack unwinds.
std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// HRESULT is signed, so the cast shows the bit pattern: CLASS_E_CLASSNOTAVAILABLE becomes
// 0x80040111, ten characters that fit the buffer with their terminator.
std::string hresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

template <typename Fn>
Fn entryPoint(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

std::shared_ptr<ComponentLibrary> ComponentLibrary::open(const std::string& path) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the entry points, named alike in each library, out of other libraries' symbol lookup.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw ComponentError("The library " + path + " cannot be loaded (" +
                         std::string(why ? why : "unknown reason") +
                         "); check the path and register the library again.");
  }
  // Owned before the entry points are checked, so the throw below runs the destructor, which deals
  // with the handle. The constructor is private, which rules out make_shared.
  std::shared_ptr<ComponentLibrary> lib(new ComponentLibrary());
  lib->path_ = path;
  lib->handle_ = handle;
  lib->register_ = entryPoint<DllRegisterServerFn>(handle, "DllRegisterServer");
  lib->unregister_ = entryPoint<DllUnregisterServerFn>(handle, "DllUnregisterServer");
  lib->getClassObject_ = entryPoint<DllGetClassObjectFn>(handle, "DllGetClassObject");
  lib->canUnloadNow_ = entryPoint<DllCanUnloadNowFn>(handle, "DllCanUnloadNow");
  const char* missing = !lib->register_         ? "DllRegisterServer"
                        : !lib->unregister_     ? "DllUnregisterServer"
                        : !lib->getClassObject_ ? "DllGetClassObject"
                        : !lib->canUnloadNow_   ? "DllCanUnloadNow"
                                                : nullptr;
  if (missing)
    throw ComponentError("The library " + path + " is not a component library: it has no " +
                         missing + " entry point. Register a Visualization library instead.");
  return lib;
}

ComponentLibrary::~ComponentLibrary() {
  // Any answer but S_OK leaves the library mapped, because its code may still be in use. A library
  // without DllCanUnloadNow, which open() refuses, is closed without asking.
  if (handle_ && (!canUnloadNow_ || canUnloadNow_() == S_OK)) dlclose(handle_);
}

std::unique_ptr<ControlInstance> createControl(std::string_view progId, ControlSite& site,
                                               const Registry& registry) {
  const RegistryEntry* entry = registry.find(progId);
  if (!entry)
    throw ComponentError("No control is registered as " + quoted(progId) + " in " +
                         registry.file() + "; register it with \"visu register\".");
  const std::string classId = entry->value("clsid");
  const std::string path = entry->value("library");
  // The registration is checked in full before dlopen, so a bad entry never runs library code.
  if (classId.empty() || path.empty())
    throw ComponentError("The registration of " + quoted(progId) + " in " + registry.file() +
                         " is incomplete; register it again with \"visu register\".");
  if (entry->value("control") != "true")
    throw ComponentError(quoted(progId) + " is registered, but not as a control.");

  std::shared_ptr<ComponentLibrary> library = ComponentLibrary::open(path);
  // Read before the call below: arguments are evaluated in no fixed order, so the move could empty
  // `library` first.
  const DllGetClassObjectFn getClassObject = library->getClassObjectEntry();
  return createFromClassObject(getClassObject, classId, site, quoted(progId) + " (" + path + ")",
                               std::move(library));
}

std::unique_ptr<ControlInstance> createFromClassObject(DllGetClassObjectFn getClassObject,
                                                       std::string_view classId, ControlSite& site,
                                                       std::string_view what,
                                                       std::shared_ptr<ComponentLibrary> library) {
  void* out = nullptr;
  HRESULT hr =
      getClassObject(std::string(classId).c_str(), std::string(kClassFactoryId).c_str(), &out);
  // Success needs both S_OK and a pointer; S_FALSE counts as failure too.
  if (hr != S_OK || !out)
    throw ComponentError("The library of " + std::string(what) + " does not offer the class " +
                         std::string(classId) + " (" + hresult(hr) +
                         "); register the right library with \"visu register\".");
  // Released when this function ends, also by a throw, and before the library reference can go.
  const Released<ClassFactory> factory(static_cast<ClassFactory*>(out));
  ControlObject* object = nullptr;
  hr = factory->createInstance(site, &object);
  if (hr != S_OK || !object)
    throw ComponentError("The class factory of " + std::string(what) +
                         " could not create a control (" + hresult(hr) + ").");
  return std::make_unique<ControlInstance>(std::move(library), object);
}

}  // namespace host
