// SPDX-License-Identifier: MIT
// What passes between a host and a component library: result codes, the objects a class
// factory hands out, and the four entry points every library exports with C linkage.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/host/Dispatch.h"
#include "platform/host/Host.h"

namespace host {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// The interface identifier a host passes to DllGetClassObject for a class factory.
inline constexpr std::string_view kClassFactoryId = "IClassFactory";

// One embedded control as its host holds it: the lifecycle events the host raises on it, its
// properties by dispatch, and its own interfaces by identifier. The host ends it with
// release(), after raising Terminate.
class ControlObject {
 public:
  virtual ControlEvents& events() = 0;
  virtual DispatchObject& dispatch() = 0;
  // The interface of that identifier, or null.
  virtual void* queryInterface(std::string_view interfaceId) = 0;
  virtual void release() = 0;

 protected:
  ~ControlObject() = default;
};

// Makes the objects of one class. While a factory or any object it made is alive, or the
// server is locked, the library must stay loaded.
class ClassFactory {
 public:
  virtual HRESULT createInstance(ControlSite& site, ControlObject** object) = 0;
  virtual HRESULT lockServer(bool lock) = 0;
  virtual void release() = 0;

 protected:
  ~ClassFactory() = default;
};

// Holds what an interface hands out and takes back with release(): the one way such an object
// ends.
struct Releaser {
  template <typename T>
  void operator()(T* object) const {
    if (object) object->release();
  }
};
template <typename T>
using Released = std::unique_ptr<T, Releaser>;

// The entry points, as a host finds them with dlsym.
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const char* classId, const char* interfaceId, void** out);
using DllCanUnloadNowFn = HRESULT (*)();

}  // namespace host
