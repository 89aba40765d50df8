// SPDX-License-Identifier: MIT
// The falling peak markers of the three bar types.
#include <cstdint>
#include <limits>

#include "control/StoredRounded.h"
#include "control/Visu.h"

void Visu::DecayPeaks() {
  for (PeakMarker* track : {s_.PeakTrack1, s_.PeakTrack2, s_.PeakTrack3}) {
    for (int i = 1; i <= VisuState::kBands; ++i) {
      PeakMarker& m = track[i];
      // A resting marker keeps its counters until the next capture. A hold below 0 (a bag can
      // hold a negative "Thick_Fall") never reaches 0, so such a marker stays where it was
      // raised; its count stops at the lowest value instead of wrapping round to a positive
      // hold after 2^31 frames, which would let it fall.
      if (m.Height <= 0) continue;
      if (m.HoldFrames != 0) {
        if (m.HoldFrames != std::numeric_limits<std::int32_t>::min()) --m.HoldFrames;
        continue;
      }
      // The fall speeds up by one unit a frame; the first fall after the hold drops nothing.
      m.Height = m.Height > m.FallSpeed ? m.Height - m.FallSpeed : 0;
      ++m.FallSpeed;
    }
  }
}

void Visu::DrawPeaks() {
  // Markers belong to the three bar types only.
  if (s_.VisualizationType < d_visu_type::Spectrum || s_.VisualizationType > d_visu_type::BarFilled)
    return;

  const double sh = picMain->scaleHeight();
  const double bw = s_.BandWidth;
  s_.PeakCursorX = StoredRounded(bw);
  // The markers of band i sit at the centre of its slot, over the top of its figure.
  for (int i = 1; i <= VisuState::kBands; ++i) {
    const auto x = float(s_.PeakCursorX);
    for (const PeakMarker* track : {s_.PeakTrack1, s_.PeakTrack2, s_.PeakTrack3})
      picMain->pset(x, float(sh - track[i].Height), s_.PeakColor);
    s_.PeakCursorX = StoredRounded(2 * bw + s_.PeakCursorX);
  }
}
