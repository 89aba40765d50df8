// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "control/BandSynthesis.h"
#include "platform/host/Picture.h"
#include "platform/host/Types.h"
#include "platform/mixer/Mixer.h"

// The six enumerations of the control's interface. Each is 32 bits wide, and a property of one
// of these types stores any 32-bit value, named or not; the code that reads it says what an
// unnamed value does.
enum class d_visu_type : std::int32_t {
  Spectrum = 1,
  Bar = 2,
  BarFilled = 3,
  Osciliscope = 4,
  DoubleOsciliscope = 5,
  SpecOsciliscope = 6,
  Sonar = 7,
  RoomFC = 8,
  Curve = 9,
};

enum class d_type_refresh : std::int32_t { FrequencyRefresh = 1, WaveVolumeRefresh = 2 };

enum class d_type_drawcolor : std::int32_t {
  Normal = 1,
  Spec4Colors = 2,
  RandomColor = 3,
  Gradient = 4,
  RealFire = 5,
};

enum class d_back_type : std::int32_t { ColorBackground = 1, GradientBackground = 2, Picture = 3 };

enum class d_Style : std::int32_t { Custom = 1, YellowStyle = 2, XrayStyle = 3 };

enum class d_gra_type : std::int32_t { VerticalGradient = 1, HorizonatalGradient = 2 };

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

  // Properties.
  d_visu_type VisualizationType;
  d_type_refresh RefreshType;
  d_type_drawcolor ColorDrawType;
  d_Style GraficStyle;
  d_back_type BackgroundType;
  d_gra_type BackgroundGradientType;
  host::Boolean Enabled;
  host::Boolean PeaksON;
  std::int32_t RefreshSpeed;
  std::int32_t PeaksFallOf;
  host::OLE_COLOR PeakColor;
  host::OLE_COLOR LineColor;
  host::OLE_COLOR BackColor;
  host::OLE_COLOR CustomColor1;
  host::OLE_COLOR CustomColor2;
  host::OLE_COLOR CustomColor3;
  host::OLE_COLOR CustomColor4;
  host::OLE_COLOR GradientColor;
  host::PictureRef BackgroundPicture;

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
