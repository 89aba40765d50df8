// SPDX-License-Identifier: MIT
#pragma once

#include <gst/gst.h>

// The element visuscope: the Visu control drawing the level of the sound that passes through,
// on a clock driven by the stream, as visu render draws a sound file.
GType gst_visu_scope_get_type();
#define GST_TYPE_VISU_SCOPE (gst_visu_scope_get_type())
