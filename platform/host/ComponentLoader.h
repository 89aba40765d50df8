// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/Component.h"
#include "platform/host/Registry.h"

namespace host {

// A component could not be found, loaded or created; the message says which and what to do.
class ComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~ComponentError() override;  // in Errors.cpp
};

// A component library loaded with dlopen, with its four entry points. It is unloaded when the
// last holder lets go and the library says it can be.
class ComponentLibrary {
 public:
  static std::shared_ptr<ComponentLibrary> open(const std::string& path);
  ~ComponentLibrary();
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  HRESULT registerServer() const { return register_(); }
  HRESULT unregisterServer() const { return unregister_(); }
  HRESULT getClassObject(const char* classId, const char* interfaceId, void** out) const {
    return getClassObject_(classId, interfaceId, out);
  }
  HRESULT canUnloadNow() const { return canUnloadNow_(); }
  DllGetClassObjectFn getClassObjectEntry() const { return getClassObject_; }
  const std::string& path() const { return path_; }

 private:
  ComponentLibrary() = default;
  std::string path_;
  void* handle_ = nullptr;
  DllRegisterServerFn register_ = nullptr;
  DllUnregisterServerFn unregister_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

// A control a host created by its programmatic identifier. Destroying it releases the object
// (raise Terminate first) and then the library.
class ControlInstance {
 public:
  // The library may be null for a control of the host's own process.
  ControlInstance(std::shared_ptr<ComponentLibrary> library, ControlObject* object)
      : library_(std::move(library)), object_(object) {}

  ControlObject& object() const { return *object_; }
  ControlEvents& events() const { return object_->events(); }
  DispatchObject& dispatch() const { return object_->dispatch(); }
  const ComponentLibrary& library() const { return *library_; }

 private:
  // Released before the library goes.
  std::shared_ptr<ComponentLibrary> library_;
  Released<ControlObject> object_;
};

// A library's DllGetClassObject, or what stands for it.
using ClassObjectSource =
    std::function<HRESULT(const char* classId, const char* interfaceId, void** out)>;

// Creates a control of the class through a library's DllGetClassObject and the class factory
// it hands out, sited on `site`, not yet through any lifecycle event. `what` names the control
// in errors. The instance holds the library, when given, for as long as the control lives.
// Throws ComponentError when the class is not offered or the factory fails.
std::unique_ptr<ControlInstance> createFromClassObject(DllGetClassObjectFn getClassObject,
                                                       std::string_view classId, ControlSite& site,
                                                       std::string_view what,
                                                       std::shared_ptr<ComponentLibrary> library);

// Creates the control registered under the programmatic identifier: registry, dlopen,
// DllGetClassObject, the class factory. The control is sited on `site` and has not yet seen any
// lifecycle event.
std::unique_ptr<ControlInstance> createControl(std::string_view progId, ControlSite& site,
                                               const Registry& registry);
inline std::unique_ptr<ControlInstance> createControl(std::string_view progId, ControlSite& site) {
  return createControl(progId, site, Registry::load());
}

}  // namespace host
