// SPDX-License-Identifier: MIT
#include "platform/mixer/Mixer.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/mixer/MixerDevice.h"

namespace mixer {
namespace {

// The device list and the live handles are shared by every caller in the process, as the
// system's mixer is; the lock keeps an open on one thread from racing a close on another. A
// handle is a number never handed out twice, so a closed one stays invalid, whatever opens
// after it.
struct Registry {
  std::mutex lock;
  std::map<UINT, std::shared_ptr<MixerDevice>> devices;
  std::map<HMIXER, std::shared_ptr<MixerConnection>> handles;
  std::uintptr_t lastHandle = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The connection behind a live handle, or null for anything mixerOpen did not hand out. The
// caller shares it for its call, so a close on another thread meanwhile cannot free it.
std::shared_ptr<MixerConnection> connectionOf(HMIXER hmx) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const auto it = r.handles.find(hmx);
  return it == r.handles.end() ? nullptr : it->second;
}

}  // namespace

void installMixerDevice(UINT id, std::shared_ptr<MixerDevice> device) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (device)
    r.devices[id] = std::move(device);
  else
    r.devices.erase(id);
}

std::shared_ptr<MixerDevice> installedMixerDevice(UINT id) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.devices.find(id);
  return it == r.devices.end() ? nullptr : it->second;
}

}  // namespace mixer

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen) {
  if (!phmx) return MMSYSERR_INVALPARAM;
  *phmx = nullptr;
  if (dwCallback != 0 || dwInstance != 0 || fdwOpen != 0) return MMSYSERR_INVALFLAG;
  std::shared_ptr<mixer::MixerDevice> device = mixer::installedMixerDevice(uMxId);
  if (!device) return MMSYSERR_BADDEVICEID;
  MMRESULT error = MMSYSERR_ERROR;
  std::shared_ptr<mixer::MixerConnection> connection = device->open(error);
  if (!connection) return error != MMSYSERR_NOERROR ? error : MMSYSERR_ERROR;
  mixer::Registry& r = mixer::registry();
  std::lock_guard guard(r.lock);
  // A number standing for the connection, never dereferenced.
  const auto handle = reinterpret_cast<HMIXER>(++r.lastHandle);
  r.handles.emplace(handle, std::move(connection));
  *phmx = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
  mixer::Registry& r = mixer::registry();
  std::shared_ptr<mixer::MixerConnection> closed;
  {
    std::lock_guard guard(r.lock);
    const auto it = r.handles.find(hmx);
    if (it == r.handles.end()) return MMSYSERR_INVALHANDLE;
    closed = std::move(it->second);
    r.handles.erase(it);
  }
  // Outside the lock: a device may join its threads here, or in a call still reading it.
  closed.reset();
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINE* pmxl, DWORD fdwInfo) {
  const std::shared_ptr<mixer::MixerConnection> c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxl || pmxl->cbStruct != sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  if (fdwInfo != MIXER_GETLINEINFOF_COMPONENTTYPE) return MMSYSERR_INVALFLAG;
  return c->getLineInfo(*pmxl, fdwInfo);
}

MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLS* pmxlc, DWORD fdwControls) {
  const std::shared_ptr<mixer::MixerConnection> c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxlc || pmxlc->cbStruct != sizeof(MIXERLINECONTROLS) || !pmxlc->pamxctrl ||
      pmxlc->cControls != 1 || pmxlc->cbmxctrl < sizeof(MIXERCONTROL))
    return MMSYSERR_INVALPARAM;
  if (fdwControls != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_INVALFLAG;
  return c->getLineControls(*pmxlc, fdwControls);
}

MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  const std::shared_ptr<mixer::MixerConnection> c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxcd || pmxcd->cbStruct != sizeof(MIXERCONTROLDETAILS) || !pmxcd->paDetails ||
      pmxcd->cbDetails != sizeof(std::int32_t) || pmxcd->cChannels != 1)
    return MMSYSERR_INVALPARAM;
  if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  return c->getControlDetails(*pmxcd, fdwDetails);
}
