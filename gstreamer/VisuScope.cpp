// SPDX-License-Identifier: MIT
#include "gstreamer/VisuScope.h"

#include <gst/audio/audio.h>
#include <gst/pbutils/gstaudiovisualizer.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "gstreamer/ScopeControl.h"
#include "gstreamer/ScopeProperties.h"

GST_DEBUG_CATEGORY_STATIC(visu_scope_debug);
#define GST_CAT_DEFAULT visu_scope_debug

namespace {

// Property identifiers: the control's 19 come first, from the interface table; options of the
// element's own, which are not the control's properties, follow from kFirstHostOption and are
// installed, set and read beside them below.
constexpr guint kFirstHostOption = guint(kPropertyCount) + 1;
constexpr guint kBandsOption = kFirstHostOption;

// What fills the bands, as visu's --bands names it.
enum VisuScopeBands { kBandsRule = 0, kBandsSpectrum = 1 };

GType bandsType() {
  static const GType type = [] {
    static const GEnumValue values[] = {
        {kBandsRule, "The control's band rule, from the level", "rule"},
        {kBandsSpectrum, "The spectrum of the sound, each poll analysing the latest 2048 samples",
         "spectrum"},
        {0, nullptr, nullptr}};
    return g_enum_register_static("GstVisuScopeBands", values);
  }();
  return type;
}

constexpr int kDefaultWidth = 320, kDefaultHeight = 200;

// Where the stream stands. Frames are cut from the sound the element has taken in since the
// origin: frame k holds the samples up to (k + 1) frame periods and shows the control at that
// moment of its clock, so the pictures follow the samples and never the wall clock.
struct Timeline {
  bool originPending = true;  // the next buffer's timestamp becomes the origin
  GstClockTime originPts = 0;
  std::int64_t originMs = 0;  // the control's clock at the origin
  std::int64_t frames = 0;    // frames cut since the origin
  std::int64_t samples = 0;   // samples cut into them
  gint fpsN = 40, fpsD = 1;
  gint rate = 0;

  GstClockTime frameStart(std::int64_t k) const {
    return originPts + gst_util_uint64_scale(guint64(k), GST_SECOND * guint64(fpsD), guint64(fpsN));
  }
  std::int64_t frameEndSample(std::int64_t k) const {
    return std::int64_t(
        gst_util_uint64_scale(guint64(k + 1), guint64(rate) * guint64(fpsD), guint64(fpsN)));
  }
  std::int64_t frameEndMs(std::int64_t k) const { return originMs + (k + 1) * 1000 * fpsD / fpsN; }
  // A new origin at the next frame's start, for a change of frame or sample rate.
  void rebase(std::int64_t nowMs) {
    if (!originPending) originPts = frameStart(frames);
    originMs = nowMs;
    frames = 0;
    samples = 0;
  }
};

struct ScopeState {
  // Guards the control, which the streaming thread draws and any thread may set properties on.
  std::mutex lock;
  ScopeControl control{kDefaultWidth, kDefaultHeight};
  std::string pictureFile;  // what background-picture was last set to

  // Touched by the streaming thread only.
  GstAdapter* adapter = gst_adapter_new();
  Timeline timeline;
  std::int64_t renderMs = 0;  // the clock time of the frame handed to the base class

  ~ScopeState() { g_object_unref(adapter); }
};

}  // namespace

struct GstVisuScope {
  GstAudioVisualizer parent;
  ScopeState* state;
};

struct GstVisuScopeClass {
  GstAudioVisualizerClass parent_class;
};

G_DEFINE_TYPE(GstVisuScope, gst_visu_scope, GST_TYPE_AUDIO_VISUALIZER)

namespace {

GstVisuScope* self(gpointer p) {
  return reinterpret_cast<GstVisuScope*>(p);
}

// The base class's own pad functions, which ours hand on to.
GstPadChainFunction baseChain = nullptr;
GstPadEventFunction baseSinkEvent = nullptr;

// Raw audio as the sound files visu render reads give it, at any rate; video as the control's
// surface holds it, 0xFFRRGGBB words, at 40 frames a second unless downstream asks otherwise.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
#define VISU_SCOPE_VIDEO_FORMATS "{ BGRx, BGRA }"
#else
#define VISU_SCOPE_VIDEO_FORMATS "{ xRGB, ARGB }"
#endif

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, "
                                            "rate = (int) [ 1, MAX ], channels = (int) [ 1, 8 ], "
                                            "layout = (string) interleaved"));

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) " VISU_SCOPE_VIDEO_FORMATS
                    ", width = (int) [ 1, 32767 ], height = (int) [ 1, 32767 ], "
                    "framerate = (fraction) 40/1; "
                    "video/x-raw, format = (string) " VISU_SCOPE_VIDEO_FORMATS
                    ", width = (int) [ 1, 32767 ], height = (int) [ 1, 32767 ], "
                    "framerate = (fraction) [ 1/2147483647, 2147483647/1 ]"));

void warnRefused(GstVisuScope* scope, const std::string& message) {
  GST_ELEMENT_WARNING(scope, LIBRARY, SETTINGS, ("%s", message.c_str()), (nullptr));
  // Before the element is in a pipeline no bus carries the warning; say it where gst-launch
  // and programs see GObject's own refusals.
  if (!GST_ELEMENT_BUS(scope)) g_warning("%s: %s", GST_OBJECT_NAME(scope), message.c_str());
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstVisuScope* scope = self(object);
  const std::optional<VisuProperty> p = scope_properties::propertyOf(id);
  if (!p) {  // the element's own options, from kFirstHostOption, are handled here
    if (id == kBandsOption) {
      std::lock_guard guard(scope->state->lock);
      scope->state->control.setSpectrum(g_value_get_enum(value) == kBandsSpectrum);
      return;
    }
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  std::string error;
  const std::optional<host::Variant> v = scope_properties::toControl(*p, value, error);
  if (!v) {
    warnRefused(scope, error);
    return;
  }
  std::optional<std::string> refused;
  {
    std::lock_guard guard(scope->state->lock);
    refused = scope->state->control.put(*p, *v);
    if (!refused && *p == VisuProperty::BackgroundPicture) {
      const char* file = g_value_get_string(value);
      scope->state->pictureFile = file ? file : "";
    }
  }
  if (refused) warnRefused(scope, *refused);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstVisuScope* scope = self(object);
  const std::optional<VisuProperty> p = scope_properties::propertyOf(id);
  if (!p) {
    if (id == kBandsOption) {
      std::lock_guard guard(scope->state->lock);
      g_value_set_enum(value, scope->state->control.spectrum() ? kBandsSpectrum : kBandsRule);
      return;
    }
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  std::lock_guard guard(scope->state->lock);
  scope_properties::fromControl(*p, scope->state->control.get(*p), scope->state->pictureFile,
                                value);
}

// Called by the base class whenever the audio or the video format is set.
gboolean setup(GstAudioVisualizer* base) {
  ScopeState& s = *self(base)->state;
  Timeline& t = s.timeline;
  const gint rate = GST_AUDIO_INFO_RATE(&base->ainfo);
  const gint fpsN = GST_VIDEO_INFO_FPS_N(&base->vinfo), fpsD = GST_VIDEO_INFO_FPS_D(&base->vinfo);
  if (fpsN <= 0 || fpsD <= 0 || rate <= 0) return FALSE;
  std::lock_guard guard(s.lock);
  if (rate != t.rate || fpsN != t.fpsN || fpsD != t.fpsD) {
    // What is left of a frame at the old rate is dropped; the next frame starts afresh.
    if (rate != t.rate) gst_adapter_clear(s.adapter);
    t.rebase(s.control.now());
    t.rate = rate;
    t.fpsN = fpsN;
    t.fpsD = fpsD;
    s.control.setRate(rate);
  }
  s.control.resize(GST_VIDEO_INFO_WIDTH(&base->vinfo), GST_VIDEO_INFO_HEIGHT(&base->vinfo));
  return TRUE;
}

// Called by the base class for each frame it does not drop for lateness.
gboolean render(GstAudioVisualizer* base, GstBuffer*, GstVideoFrame* video) {
  ScopeState& s = *self(base)->state;
  std::lock_guard guard(s.lock);
  const QImage& image = s.control.frameAt(s.renderMs);
  auto* out = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(video, 0));
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(video, 0);
  const gint width = GST_VIDEO_FRAME_WIDTH(video), height = GST_VIDEO_FRAME_HEIGHT(video);
  // The control never gets smaller than its minimum size; a smaller frame shows its top left.
  const gint w = std::min(width, image.width()), h = std::min(height, image.height());
  for (gint y = 0; y < height; ++y) {
    guint8* row = out + std::ptrdiff_t(y) * stride;
    if (y < h) std::memcpy(row, image.constScanLine(y), std::size_t(w) * 4);
    if (y >= h || w < width)
      std::memset(row + (y < h ? w : 0) * 4, 0, std::size_t(width - (y < h ? w : 0)) * 4);
  }
  return TRUE;
}

// Hands the base class one buffer per frame, each starting at the frame's first sample, so it
// renders every frame once and at its place in the stream. The base class keeps the last
// frame's sound after rendering it; the resync flag has it start from each buffer alone.
GstFlowReturn pushFrames(GstVisuScope* scope, GstPad* pad, bool drain) {
  ScopeState& s = *scope->state;
  Timeline& t = s.timeline;
  GstAudioVisualizer* base = &scope->parent;
  const gint bpf = GST_AUDIO_INFO_BPF(&base->ainfo);
  if (bpf <= 0 || t.rate <= 0) return GST_FLOW_OK;
  for (;;) {
    const std::int64_t available = std::int64_t(gst_adapter_available(s.adapter)) / bpf;
    std::int64_t n = t.frameEndSample(t.frames) - t.samples;
    if (available < n) {
      if (!drain || available == 0) return GST_FLOW_OK;
      n = available;  // the sound ends within this frame
    }
    const std::int64_t k = t.frames++;
    if (n == 0) continue;  // more frames than samples: this one has none to show
    t.samples += n;
    GstBuffer* chunk = gst_adapter_take_buffer(s.adapter, gsize(n * bpf));
    chunk = gst_buffer_make_writable(chunk);
    GST_BUFFER_PTS(chunk) = t.frameStart(k);
    GST_BUFFER_DURATION(chunk) = t.frameStart(k + 1) - t.frameStart(k);
    GST_BUFFER_FLAG_SET(chunk, GST_BUFFER_FLAG_DISCONT);
    base->req_spf = guint(n);
    s.renderMs = t.frameEndMs(k);
    const GstFlowReturn ret = baseChain(pad, GST_OBJECT(scope), chunk);
    if (ret != GST_FLOW_OK) return ret;
  }
}

GstFlowReturn chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstVisuScope* scope = self(parent);
  ScopeState& s = *scope->state;
  GstAudioVisualizer* base = &scope->parent;
  const GstAudioInfo& info = base->ainfo;
  if (GST_AUDIO_INFO_BPF(&info) <= 0) {
    gst_buffer_unref(buffer);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (s.timeline.rate <= 0) {
    // The source pad has no format yet: the base class negotiates one on an empty buffer, or
    // gives GStreamer's not-negotiated.
    const GstFlowReturn ret = baseChain(pad, parent, gst_buffer_new());
    if (ret != GST_FLOW_OK || s.timeline.rate <= 0) {
      gst_buffer_unref(buffer);
      return ret != GST_FLOW_OK ? ret : GST_FLOW_NOT_NEGOTIATED;
    }
  }
  if (s.timeline.originPending) {
    s.timeline.originPending = false;
    s.timeline.originPts = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(scope, STREAM, FAILED, ("Cannot read the sound buffer."), (nullptr));
    return GST_FLOW_ERROR;
  }
  {
    std::lock_guard guard(s.lock);
    const gint channels = GST_AUDIO_INFO_CHANNELS(&info);
    const std::int64_t frames = std::int64_t(map.size) / GST_AUDIO_INFO_BPF(&info);
    if (GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE)
      s.control.addF32(reinterpret_cast<const float*>(map.data), frames, channels);
    else
      s.control.addS16(reinterpret_cast<const std::int16_t*>(map.data), frames, channels);
  }
  gst_buffer_unmap(buffer, &map);
  gst_adapter_push(s.adapter, buffer);
  return pushFrames(scope, pad, false);
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstVisuScope* scope = self(parent);
  ScopeState& s = *scope->state;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP: {
      // Whatever played before the flush is gone: a new control, with the same properties.
      gst_adapter_clear(s.adapter);
      std::lock_guard guard(s.lock);
      s.control.reset();
      const Timeline fresh = s.timeline;
      s.timeline = Timeline{};
      s.timeline.fpsN = fresh.fpsN;
      s.timeline.fpsD = fresh.fpsD;
      s.timeline.rate = fresh.rate;
      break;
    }
    case GST_EVENT_EOS: {
      {
        std::lock_guard guard(s.lock);
        s.control.finishPoll();
      }
      // The sound's last, shorter frame; a flow error has been reported upstream already.
      pushFrames(scope, pad, true);
      break;
    }
    case GST_EVENT_SEGMENT:
      // A new stretch without a flush (the next track of a gapless playlist): the picture goes
      // on from where it stands, on the new stretch's timestamps.
      if (!s.timeline.originPending) {
        pushFrames(scope, pad, true);
        std::lock_guard guard(s.lock);
        s.control.finishPoll();
        s.timeline.rebase(s.control.now());
        s.timeline.originPending = true;
      }
      break;
    default:
      break;
  }
  return baseSinkEvent(pad, parent, event);
}

void finalize(GObject* object) {
  GstVisuScope* scope = self(object);
  delete scope->state;
  scope->state = nullptr;
  G_OBJECT_CLASS(gst_visu_scope_parent_class)->finalize(object);
}

}  // namespace

static void gst_visu_scope_class_init(GstVisuScopeClass* klass) {
  GST_DEBUG_CATEGORY_INIT(visu_scope_debug, "visuscope", 0, "Visu control as a visualizer");
  auto* objectClass = G_OBJECT_CLASS(klass);
  auto* elementClass = GST_ELEMENT_CLASS(klass);
  auto* scopeClass = GST_AUDIO_VISUALIZER_CLASS(klass);
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  objectClass->finalize = finalize;
  scope_properties::install(objectClass);
  // Not one of the control's properties: the element's own, as visu's --bands.
  g_object_class_install_property(
      objectClass, kBandsOption,
      g_param_spec_enum("bands", "Bands",
                        "What fills the bands: the control's band rule on the level (rule), or the "
                        "spectrum of the sound (spectrum), 50 bands from 40 Hz to 16 kHz",
                        bandsType(), kBandsRule,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  scopeClass->setup = setup;
  scopeClass->render = render;
  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  gst_element_class_set_static_metadata(
      elementClass, "Visu scope", "Visualization",
      "Draws the sound's level as the Visu control does: spectrum bars, oscilloscopes, a sonar, "
      "a room or a curve",
      "The Visualization developers <dev@visualization.invalid>");
}

static void gst_visu_scope_init(GstVisuScope* scope) {
  scope->state = new ScopeState;
  // The control paints every pixel of a frame, so the base class's shading of the last frame
  // would be work nobody sees.
  g_object_set(scope, "shader", GST_AUDIO_VISUALIZER_SHADER_NONE, nullptr);
  GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(scope), "sink");
  if (!baseChain) {
    baseChain = GST_PAD_CHAINFUNC(sink);
    baseSinkEvent = GST_PAD_EVENTFUNC(sink);
  }
  gst_pad_set_chain_function(sink, chain);
  gst_pad_set_event_function(sink, sinkEvent);
  gst_object_unref(sink);
}
