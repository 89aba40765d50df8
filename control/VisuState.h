// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "control/BandSynthesis.h"
#include "control/interface/VisuEnums.h"
#include "platform/host/Picture.h"
#include "platform/host/Types.h"
#include "platform/mixer/Mixer.h"

// One falling peak marker.
struct PeakMarker {
  std::int32_t Height;
  std::int32_t FallSpeed;
  std::int32_t HoldFrames;
};

// The peak-meter description as the level source keeps it: the mixer's control record at the
// head of 312 bytes.
struct PeakMeterRecord {
  MIXERCONTROL control;
  unsigned char tail[312 - sizeof(MIXERCONTROL)];
};
static_assert(sizeof(PeakMeterRecord) == 312);

// Everything one instance of the control knows. It starts zero-filled; the property fields get
// their values from InitProperties or ReadProperties. Arrays keep the bounds the control's
// procedures use: bands and peak tracks 1..50 (element 0 unused), colour tables 0..100.
struct VisuState {
  static constexpr int kBands = bands::kBandCount;
  static constexpr int kTableTop = 100;

  // Properties, one member each under the property's name.
#define VISU_PROPERTY(Name, Type, ...) Type Name;
#include "control/interface/VisuInterface.def"

  // Level source.
  HMIXER MixerHandle;
  PeakMeterRecord PeakMeterControl;
  MIXERCONTROLDETAILS MeterDetails;
  std::int32_t* MeterBuffer;
  std::int32_t MeterValue;
  double WaveLevel;

  // Bands and frames.
  double BandLevels[kBands + 1];
  std::int32_t FrameCount;
  float BandWidth;

  // Renderers.
  host::OLE_COLOR CurrentColor;
  std::int32_t CursorX;
  std::int32_t CursorY;
  std::int32_t ZigzagFlag;
  std::int32_t RingCounter;
  std::int16_t RoomSkipFlag;
  std::int32_t PeakCursorX;
  PeakMarker PeakTrack1[kBands + 1];
  PeakMarker PeakTrack2[kBands + 1];
  PeakMarker PeakTrack3[kBands + 1];

  // Palettes.
  host::OLE_COLOR GradientTable[kTableTop + 1];
  host::OLE_COLOR FireTable[kTableTop + 1];
};
