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
  ControlInstance(std::shared_ptr<ComponentLibrary> library, ControlObject* object)
      : library_(std::move(library)), object_(object) {}
  ~ControlInstance() {
    if (object_) object_->release();
  }
  ControlInstance(const ControlInstance&) = delete;
  ControlInstance& operator=(const ControlInstance&) = delete;

  ControlObject& object() const { return *object_; }
  ControlEvents& events() const { return object_->events(); }
  DispatchObject& dispatch() const { return object_->dispatch(); }
  const ComponentLibrary& library() const { return *library_; }

 private:
  std::shared_ptr<ComponentLibrary> library_;
  ControlObject* object_;
};

// Creates the control registered under the programmatic identifier: registry, dlopen,
// DllGetClassObject, the class factory. The control is sited on `site` and has not yet seen any
// lifecycle event.
std::unique_ptr<ControlInstance> createControl(std::string_view progId, ControlSite& site,
                                               const Registry& registry);
inline std::unique_ptr<ControlInstance> createControl(std::string_view progId, ControlSite& site) {
  return createControl(progId, site, Registry::load());
}

}  // namespace host
