// SPDX-License-Identifier: MIT
// The plugin "visualization", holding the element visuscope.
#include <gst/gst.h>

#include "gstreamer/VisuScope.h"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
  return gst_element_register(plugin, "visuscope", GST_RANK_NONE, GST_TYPE_VISU_SCOPE);
}

}  // namespace

// GStreamer knows no plain "MIT"; it lists the same licence as MIT/X11.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, visualization,
                  "The Visu sound-level visualizer as a GStreamer element", pluginInit,
                  VISU_VERSION, "MIT/X11", "Visualization", VISU_ORIGIN)
