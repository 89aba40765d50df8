// SPDX-License-Identifier: MIT
#include "platform/mixer/Mixer.h"

#include <map>
#include <mutex>
#include <unordered_set>

#include "platform/mixer/MixerDevice.h"

struct MixerConnectionHandle {
  std::unique_ptr<mixer::MixerConnection> connection;
};

namespace mixer {
namespace {

// The device list and the live handles are shared by every caller in the process, as the
// system's mixer is; the lock keeps an open on one thread from racing a close on another.
struct Registry {
  std::mutex lock;
  std::map<UINT, std::shared_ptr<MixerDevice>> devices;
  std::unordered_set<HMIXER> handles;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The connection behind a live handle, or null for anything mixerOpen did not hand out.
MixerConnection* connectionOf(HMIXER hmx) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.handles.contains(hmx) ? hmx->connection.get() : nullptr;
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
  std::unique_ptr<mixer::MixerConnection> connection = device->open(error);
  if (!connection) return error != MMSYSERR_NOERROR ? error : MMSYSERR_ERROR;
  auto* handle = new MixerConnectionHandle{std::move(connection)};
  mixer::Registry& r = mixer::registry();
  std::lock_guard guard(r.lock);
  r.handles.insert(handle);
  *phmx = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
  mixer::Registry& r = mixer::registry();
  {
    std::lock_guard guard(r.lock);
    if (!r.handles.erase(hmx)) return MMSYSERR_INVALHANDLE;
  }
  delete hmx;  // outside the lock: a device may join its threads here
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINE* pmxl, DWORD fdwInfo) {
  mixer::MixerConnection* c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxl || pmxl->cbStruct != sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  if (fdwInfo != MIXER_GETLINEINFOF_COMPONENTTYPE) return MMSYSERR_INVALFLAG;
  return c->getLineInfo(*pmxl, fdwInfo);
}

MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLS* pmxlc, DWORD fdwControls) {
  mixer::MixerConnection* c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxlc || pmxlc->cbStruct != sizeof(MIXERLINECONTROLS) || !pmxlc->pamxctrl ||
      pmxlc->cControls != 1 || pmxlc->cbmxctrl < sizeof(MIXERCONTROL))
    return MMSYSERR_INVALPARAM;
  if (fdwControls != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_INVALFLAG;
  return c->getLineControls(*pmxlc, fdwControls);
}

MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  mixer::MixerConnection* c = mixer::connectionOf(hmx);
  if (!c) return MMSYSERR_INVALHANDLE;
  if (!pmxcd || pmxcd->cbStruct != sizeof(MIXERCONTROLDETAILS) || !pmxcd->paDetails ||
      pmxcd->cbDetails != sizeof(std::int32_t) || pmxcd->cChannels != 1)
    return MMSYSERR_INVALPARAM;
  if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  return c->getControlDetails(*pmxcd, fdwDetails);
}
