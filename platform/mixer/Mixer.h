// SPDX-License-Identifier: MIT
// The audio mixer functions the level source calls, with their records and constants. They
// keep the shape the control expects of a desktop mixer: a handle opened on device 0, a line
// looked up by component type, a control on that line looked up by type, and a polled read of
// the control's value into a caller's buffer. What stands behind device 0 is chosen by the
// host or the tool (see MixerDevice.h).
#pragma once

#include <cstddef>
#include <cstdint>

using MMRESULT = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;

struct MixerConnectionHandle;  // opaque
using HMIXER = MixerConnectionHandle*;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;

inline constexpr std::size_t kMixerNameChars = 64;

// One line of the mixer. The caller sets cbStruct and dwComponentType; a successful look-up
// fills in the rest.
struct MIXERLINE {
  DWORD cbStruct;
  DWORD dwLineID;
  DWORD dwComponentType;
  DWORD cControls;
  char szName[kMixerNameChars];  // what the device calls the line, NUL-terminated
  unsigned char reserved[168 - 4 * sizeof(DWORD) - kMixerNameChars];
};
static_assert(sizeof(MIXERLINE) == 168);

// The description of one control. The level source keeps it at the head of a 312-byte record
// and uses only dwControlID and cMultipleItems (the second and fifth 32-bit fields).
struct MIXERCONTROL {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  std::int32_t lMinimum;
  std::int32_t lMaximum;
  char szName[kMixerNameChars];
};
static_assert(offsetof(MIXERCONTROL, dwControlID) == 4);
static_assert(offsetof(MIXERCONTROL, cMultipleItems) == 16);

// Request for the controls of a line. pamxctrl is a native pointer, so on a 64-bit machine
// the record is 32 bytes, not 24; cbStruct always holds the record's real size.
struct MIXERLINECONTROLS {
  DWORD cbStruct;
  DWORD dwLineID;
  DWORD dwControlType;
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROL* pamxctrl;
};

// Request for a control's current value. paDetails is a native pointer, so on a 64-bit machine
// the record is 32 bytes, not 24; cbStruct always holds the record's real size.
struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  DWORD cMultipleItems;
  DWORD cbDetails;
  void* paDetails;
};

// Opens mixer device uMxId. Callback, instance and flags must be 0: this mixer reports nothing
// on its own, it is only polled.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen);
// Closes a handle from mixerOpen; the handle is invalid afterwards.
MMRESULT mixerClose(HMIXER hmx);
// Looks up the line of pmxl->dwComponentType (flags MIXER_GETLINEINFOF_COMPONENTTYPE).
MMRESULT mixerGetLineInfoA(HMIXER hmx, MIXERLINE* pmxl, DWORD fdwInfo);
// Writes the first control of pmxlc->dwControlType on line pmxlc->dwLineID into
// pmxlc->pamxctrl (flags MIXER_GETLINECONTROLSF_ONEBYTYPE, cControls 1, cbmxctrl at least
// sizeof(MIXERCONTROL)).
MMRESULT mixerGetLineControlsA(HMIXER hmx, MIXERLINECONTROLS* pmxlc, DWORD fdwControls);
// Writes the current value of control pmxcd->dwControlID, one signed 32-bit value per item,
// into pmxcd->paDetails. On failure the buffer keeps what it held. Never blocks.
MMRESULT mixerGetControlDetailsA(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
