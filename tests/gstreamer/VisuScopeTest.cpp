// SPDX-License-Identifier: MIT
// The element visuscope in real pipelines: what gst-inspect-1.0 shows of it, its frames against
// visu render's for the same sound, playbin, a seek, a new size, refused values, GStreamer's
// errors for pads it cannot use, and memory over a long run.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/PrivateEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Each test program has a private home and GStreamer finds the element in the build, with a
// registry in the build folder, never the user's.
struct GstEnvironment {
  GstEnvironment() {
    if (!environment.ok()) {
      std::perror("visu_gstreamer_tests");
      std::exit(1);
    }
    setenv("GST_PLUGIN_PATH", VISU_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", VISU_GST_REGISTRY, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Loading every plugin to list them wakes some that open a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    gst_init(nullptr, nullptr);
  }
  PrivateEnvironment environment{"visu-gstreamer-tests"};
};

const GstEnvironment& gstEnvironment() {
  static const GstEnvironment environment;
  return environment;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A WAV of two seconds whose loudness changes from one 20 ms poll to the next: a tone under an
// envelope, with a burst of noise and a stretch of silence.
void writeWav(const fs::path& path, int rate, int channels, double seconds) {
  const std::int64_t frames = std::int64_t(rate * seconds);
  std::vector<std::int16_t> samples;
  std::uint32_t noise = 12345;
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    double v = std::sin(2 * M_PI * 440 * t) * (0.5 + 0.45 * std::sin(2 * M_PI * 1.3 * t));
    if (t > 0.6 && t < 0.8) {
      noise = noise * 1664525u + 1013904223u;
      v = (double(noise >> 8) / double(1u << 24) - 0.5) * 1.9;
    }
    if (t > 1.2 && t < 1.35) v = 0;
    for (int c = 0; c < channels; ++c)
      samples.push_back(
          std::int16_t(std::lround(std::clamp(v * (c ? 0.7 : 1.0), -1.0, 1.0) * 32767)));
  }
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(std::uint16_t(channels));
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate * channels * 2));
  u16(std::uint16_t(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

struct Frame {
  GstClockTime pts;
  int width, height;
  std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB, row by row
};

Frame frameOf(GstSample* sample) {
  GstVideoInfo info;
  gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoFrame video;
  Frame f{GST_BUFFER_PTS(buffer), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), {}};
  if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) return f;
  const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
  for (int y = 0; y < f.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    f.pixels.insert(f.pixels.end(), row, row + f.width);
  }
  gst_video_frame_unmap(&video);
  return f;
}

// A pipeline ending in an appsink named "out", run by the test.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description) {
    gstEnvironment();
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) {
      parseError_ = error->message;
      g_error_free(error);
    }
    if (pipeline_) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
  }
  ~Pipeline() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_) gst_object_unref(sink_);
    gst_object_unref(pipeline_);
  }

  GstElement* element() const { return pipeline_; }
  GstElement* byName(const char* name) const {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    if (e) gst_object_unref(e);  // the bin keeps it
    return e;
  }
  const std::string& parseError() const { return parseError_; }

  void play() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  // The next frame, or none at the end of the stream.
  std::optional<Frame> next() { return next(sink_); }
  std::optional<Frame> next(GstElement* sink) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
    if (!sample) return std::nullopt;
    Frame f = frameOf(sample);
    gst_sample_unref(sample);
    return f;
  }
  std::vector<Frame> all() {
    play();
    std::vector<Frame> frames;
    while (std::optional<Frame> f = next()) frames.push_back(std::move(*f));
    return frames;
  }
  // The first error or warning on the bus, waiting up to `timeout` for one (and for the end of
  // the stream); empty when the stream ended without one.
  std::string busMessage(GstMessageType types, GstClockTime timeout = 20 * GST_SECOND) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::string text;
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, timeout, GstMessageType(types | GST_MESSAGE_EOS));
    if (m && GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
        gst_message_parse_error(m, &error, &debug);
      else
        gst_message_parse_warning(m, &error, &debug);
      text = std::string(error->message) + " | " + (debug ? debug : "");
      g_error_free(error);
      g_free(debug);
    } else if (!m) {
      text = "(no message and no end of stream)";
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    return text;
  }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  std::string parseError_;
};

std::vector<QImage> renderWithVisu(const fs::path& wav, const fs::path& folder,
                                   const std::string& options) {
  fs::remove_all(folder);
  const std::string out = run(std::string(VISU_TOOL_PATH) + " render " + wav.string() +
                              " --quiet --out " + folder.string() + "/ " + options);
  EXPECT_EQ(out, "") << options;
  std::vector<QImage> images;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", i);
    QImage image(QString::fromStdString((folder / name).string()));
    if (image.isNull()) break;
    images.push_back(image.convertToFormat(QImage::Format_RGB32));
  }
  return images;
}

// The number of pixels where the frame differs from the image, or -1 for another size.
long differences(const Frame& f, const QImage& image) {
  if (f.width != image.width() || f.height != image.height()) return -1;
  long n = 0;
  for (int y = 0; y < f.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < f.width; ++x)
      n += (f.pixels[std::size_t(y) * std::size_t(f.width) + std::size_t(x)] | 0xFF000000u) !=
           (row[x] | 0xFF000000u);
  }
  return n;
}

class VisuScope : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gstEnvironment();
    folder_ = fs::path(gstEnvironment().environment.folder());
    writeWav(wav(), 44100, 2, 2.0);
  }
  static fs::path folder() { return folder_; }
  static fs::path wav() { return folder_ / "song.wav"; }
  static std::string uri() { return "file://" + wav().string(); }
  static std::string decoded() {
    return "filesrc location=" + wav().string() + " ! decodebin ! audioconvert ! ";
  }

 private:
  static inline fs::path folder_;
};

TEST_F(VisuScope, InspectListsTheElementWithTheControlsProperties) {
  const std::string out = run("gst-inspect-1.0 visuscope");
  EXPECT_NE(out.find("Klass                    Visualization"), std::string::npos) << out;
  EXPECT_NE(out.find("License                  MIT/X11"), std::string::npos) << out;
  EXPECT_NE(out.find("GstAudioVisualizer"), std::string::npos) << out;
  for (const char* name :
       {"peaks-fall-of", "peaks-on", "enabled", "background-gradient-type", "background-type",
        "color-draw-type", "grafic-style", "visualization-type", "background-picture",
        "refresh-speed", "refresh-type", "custom-color-4", "custom-color-3", "custom-color-2",
        "custom-color-1", "line-color", "gradient-color", "peak-color", "back-color"})
    EXPECT_TRUE(out.find(std::string("\n  ") + name + " ") != std::string::npos ||
                out.find(std::string("\n  ") + name + ":") != std::string::npos)
        << name;
  // The element's own option beside them, and enumerations by the names visu takes.
  EXPECT_NE(out.find("\n  bands "), std::string::npos) << out;
  for (const char* member :
       {"(7): Sonar", "(2): HorizonatalGradient", "(5): RealFire", "(1): spectrum"})
    EXPECT_NE(out.find(member), std::string::npos) << member;
  // Among the visualizers a player offers: the element factories whose class names it.
  bool offered = false;
  GList* factories = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
  for (GList* f = factories; f; f = f->next) {
    const char* klass =
        gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(f->data), GST_ELEMENT_METADATA_KLASS);
    if (klass && std::string(klass).find("Visualization") != std::string::npos &&
        std::string(GST_OBJECT_NAME(f->data)) == "visuscope")
      offered = true;
  }
  gst_plugin_feature_list_free(factories);
  EXPECT_TRUE(offered);
}

TEST_F(VisuScope, FramesEqualVisuRenderPixelForPixel) {
  struct Case {
    const char* element;  // properties and caps on the element's side
    const char* format;
    int width, height, fps;
    const char* visu;  // the same for visu render
  };
  const Case cases[] = {
      {"visuscope", "S16LE", 400, 200, 40, "--size 400x200"},
      {"visuscope visualization-type=Sonar back-color=0xff204060 line-color=0xffffc000", "F32LE",
       100, 33, 30,
       "--size 100x33 --fps 30 --set VisualizationType=Sonar --set BackColor=#204060 "
       "--set LineColor=#FFC000"},
      {"visuscope visualization-type=Bar color-draw-type=RealFire peaks-fall-of=2", "S16LE", 160,
       90, 25,
       "--size 160x90 --fps 25 --set VisualizationType=Bar --set ColorDrawType=RealFire "
       "--set PeaksFallOf=2"},
      // The spectrum, its windows in step with the element's clock as visu render's are.
      {"visuscope bands=spectrum", "S16LE", 400, 200, 40, "--size 400x200 --bands spectrum"},
      {"visuscope bands=spectrum visualization-type=Bar", "F32LE", 160, 90, 30,
       "--size 160x90 --fps 30 --bands spectrum --set VisualizationType=Bar"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::vector<QImage> expected =
        renderWithVisu(wav(), folder() / ("visu-" + std::to_string(n++)), c.visu);
    ASSERT_EQ(expected.size(), std::size_t(2 * c.fps)) << c.visu;
    Pipeline p(decoded() + "audio/x-raw,format=" + c.format + " ! " + c.element +
               " ! video/x-raw,width=" + std::to_string(c.width) +
               ",height=" + std::to_string(c.height) + ",framerate=" + std::to_string(c.fps) +
               "/1 ! appsink name=out sync=false");
    const std::vector<Frame> frames = p.all();
    EXPECT_EQ(p.busMessage(GST_MESSAGE_ERROR), "");
    ASSERT_EQ(frames.size(), expected.size()) << c.element;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].pts, gst_util_uint64_scale(k, GST_SECOND, guint64(c.fps))) << k;
      EXPECT_EQ(differences(frames[k], expected[k]), 0) << c.element << ", frame " << k;
    }
  }
}

TEST_F(VisuScope, TwoElementsInOnePipelineEachReadTheSoundTheyAreGiven) {
  // Each control has a meter of its own: the two draw the same frames as one alone.
  Pipeline p(decoded() +
             "tee name=t "
             "t. ! queue ! visuscope ! video/x-raw,width=160,height=90 ! "
             "appsink name=out sync=false "
             "t. ! queue ! visuscope ! video/x-raw,width=160,height=90 ! "
             "appsink name=other sync=false");
  p.play();
  std::vector<Frame> first, second;
  while (std::optional<Frame> f = p.next()) first.push_back(std::move(*f));
  while (std::optional<Frame> f = p.next(p.byName("other"))) second.push_back(std::move(*f));
  const std::vector<QImage> alone = renderWithVisu(wav(), folder() / "two-160x90", "--size 160x90");
  ASSERT_EQ(first.size(), alone.size());
  ASSERT_EQ(second.size(), alone.size());
  for (std::size_t k = 0; k < alone.size(); ++k) {
    EXPECT_EQ(differences(first[k], alone[k]), 0) << k;
    EXPECT_EQ(differences(second[k], alone[k]), 0) << k;
  }
}

TEST_F(VisuScope, PlaybinPlaysASoundFileWithItToTheEnd) {
  Pipeline p("playbin uri=" + uri() +
             " flags=audio+vis vis-plugin=visuscope audio-sink=fakesink "
             "video-sink=\"fakesink name=video signal-handoffs=true\"");
  ASSERT_EQ(p.parseError(), "");
  int frames = 0;
  GstElement* video = nullptr;
  g_object_get(p.element(), "video-sink", &video, nullptr);
  ASSERT_NE(video, nullptr);
  g_signal_connect(video, "handoff",
                   G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                     ++*static_cast<int*>(count);
                   }),
                   &frames);
  gst_object_unref(video);
  p.play();
  EXPECT_EQ(p.busMessage(GST_MESSAGE_ERROR), "");
  EXPECT_GE(frames, 70);  // two seconds at 40 frames a second, give or take the start
}

TEST_F(VisuScope, AFlushingSeekStartsTheControlAfresh) {
  const std::vector<QImage> expected = renderWithVisu(wav(), folder() / "from-1", "--from 1");
  ASSERT_EQ(expected.size(), 40u);
  Pipeline p(decoded() +
             "visuscope ! video/x-raw,width=400,height=200 ! "
             "appsink name=out sync=false max-buffers=2");
  p.play();
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(p.next()) << k;
  ASSERT_TRUE(gst_element_seek_simple(p.element(), GST_FORMAT_TIME,
                                      GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      GST_SECOND));
  std::vector<Frame> after;
  while (std::optional<Frame> f = p.next()) after.push_back(std::move(*f));
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after[k].pts, GST_SECOND + k * 25 * GST_MSECOND) << k;
    EXPECT_EQ(differences(after[k], expected[k]), 0) << "frame " << k << " after the seek";
  }
}

TEST_F(VisuScope, EachStretchEndsWithItsShorterFrameAndTheNextFollowsItsOwnTimestamps) {
  // Two stretches of sound one after the other, as a gapless playlist plays them: 0.55 s, whose
  // last frame holds 25 ms of sound, then 0.5 s on timestamps of its own from 0.
  Pipeline p(
      "concat name=c ! audioconvert ! visuscope ! video/x-raw,width=100,height=33 ! "
      "appsink name=out sync=false "
      "audiotestsrc num-buffers=11 samplesperbuffer=2205 ! c. "
      "audiotestsrc num-buffers=10 samplesperbuffer=2205 ! c.");
  const std::vector<Frame> frames = p.all();
  EXPECT_EQ(p.busMessage(GST_MESSAGE_ERROR), "");
  ASSERT_EQ(frames.size(), 22u + 20u);
  for (std::size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(frames[k].pts, (k < 22 ? k : k - 22) * 25 * GST_MSECOND) << k;
}

TEST_F(VisuScope, ANewSizeMidStreamLaysTheControlOutAgain) {
  Pipeline p(decoded() +
             "visuscope visualization-type=Bar ! capsfilter name=size "
             "caps=video/x-raw,width=200,height=100 ! appsink name=out sync=false "
             "max-buffers=2");
  p.play();
  std::vector<Frame> frames;
  while (std::optional<Frame> f = p.next()) {
    frames.push_back(std::move(*f));
    if (frames.size() == 20) {
      GstCaps* caps = gst_caps_from_string("video/x-raw,width=320,height=180");
      g_object_set(p.byName("size"), "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
  }
  EXPECT_EQ(p.busMessage(GST_MESSAGE_ERROR), "");
  ASSERT_EQ(frames.size(), 80u);  // no frame lost or added by the change
  std::size_t resized = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].pts, k * 25 * GST_MSECOND) << k;
    if (frames[k].width == 320) {
      ++resized;
      EXPECT_EQ(frames[k].height, 180);
    } else {
      EXPECT_EQ(frames[k].width, 200) << k;
      EXPECT_LT(k, 25u) << "the new size takes within a few frames";
    }
  }
  ASSERT_GT(resized, 50u);
  // The bars are drawn over the whole new width: the background colour alone would be one value.
  const Frame& last = frames[60];
  std::size_t drawnRight = 0;
  const std::uint32_t background = last.pixels[0];
  for (int y = 0; y < last.height; ++y)
    for (int x = last.width / 2; x < last.width; ++x)
      drawnRight += last.pixels[std::size_t(y * last.width + x)] != background;
  EXPECT_GT(drawnRight, 100u);
}

TEST_F(VisuScope, RefusedValuesWarnWithTheControlsMessageAndKeepTheValue) {
  struct Case {
    const char* property;
    const char* value;
    const char* warning;  // empty: taken
    const char* readBack;
  };
  const Case cases[] = {
      {"refresh-speed", "0", "The Visu control refused RefreshSpeed = 0 and keeps 25.", "25"},
      {"refresh-speed", "-5", "The Visu control refused RefreshSpeed = -5 and keeps 25.", "25"},
      {"refresh-speed", "1", "", "1"},
      {"peaks-fall-of", "-1", "The Visu control refused PeaksFallOf = -1 and keeps 5.", "5"},
      {"peaks-fall-of", "0", "", "0"},
      {"background-picture", "/nonexistent/picture.png",
       "the picture \"/nonexistent/picture.png\" cannot be read: it is missing or not an image "
       "file.",
       ""},
      {"back-color", "0xff112233", "", "4279312947"},
      {"visualization-type", "Sonar", "", "7"},
  };
  for (const Case& c : cases) {
    Pipeline p("audiotestsrc num-buffers=1 ! visuscope name=v ! fakesink");
    GstElement* v = p.byName("v");
    gst_util_set_object_arg(G_OBJECT(v), c.property, c.value);
    GstBus* bus = gst_element_get_bus(p.element());
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    std::string warning;
    if (m) {
      GError* error = nullptr;
      gst_message_parse_warning(m, &error, nullptr);
      warning = error->message;
      g_error_free(error);
      gst_message_unref(m);
    }
    gst_object_unref(bus);
    EXPECT_EQ(warning, c.warning) << c.property << "=" << c.value;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(
                             g_object_class_find_property(G_OBJECT_GET_CLASS(v), c.property)));
    g_object_get_property(G_OBJECT(v), c.property, &value);
    gchar* text = G_VALUE_HOLDS_ENUM(&value) ? g_strdup_printf("%d", g_value_get_enum(&value))
                  : G_VALUE_HOLDS_STRING(&value)
                      ? g_strdup(g_value_get_string(&value) ? g_value_get_string(&value) : "")
                      : g_strdup_value_contents(&value);
    EXPECT_STREQ(text, c.readBack) << c.property << "=" << c.value;
    g_free(text);
    g_value_unset(&value);
  }
  // The control's own setter runs: choosing Sonar couples the refresh type to it.
  Pipeline p("audiotestsrc num-buffers=1 ! visuscope name=v visualization-type=Sonar ! fakesink");
  gint refresh = 0;
  g_object_get(p.byName("v"), "refresh-type", &refresh, nullptr);
  EXPECT_EQ(refresh, 2);  // WaveVolumeRefresh
}

TEST_F(VisuScope, PadsItCannotUseFailWithGStreamersErrors) {
  Pipeline unlinked("audiotestsrc num-buffers=20 ! visuscope");
  unlinked.play();
  EXPECT_NE(unlinked.busMessage(GST_MESSAGE_ERROR).find("not-linked"), std::string::npos);

  Pipeline unsupported("audiotestsrc num-buffers=20 ! visuscope ! capsfilter name=f ! fakesink");
  GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
  g_object_set(unsupported.byName("f"), "caps", i420, nullptr);
  gst_caps_unref(i420);
  unsupported.play();
  EXPECT_NE(unsupported.busMessage(GST_MESSAGE_ERROR).find("not-negotiated"), std::string::npos);
}

// Anonymous resident memory: the heap and the like, not the code pages a run first touches.
long heapKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:")) return std::stol(line.substr(8));
  return -1;
}

TEST_F(VisuScope, MemoryStaysFlatOverALongRun) {
  // Ten minutes of sound at 100 by 33: the heap after the first minute is what the element
  // needs; the next nine add nothing, also while the control reads no level. The first run in
  // the process allocates once what later runs reuse, so it only warms up.
  struct Run {
    const char* properties;
    bool measured;
  };
  // With the spectrum the samples wait for the polls, and no longer than 2 s when none come.
  for (const Run run : {Run{"visualization-type=Bar", false}, Run{"visualization-type=Bar", true},
                        Run{"enabled=false", true}, Run{"bands=spectrum", true},
                        Run{"bands=spectrum enabled=false", true}}) {
    Pipeline p(std::string("audiotestsrc wave=pink-noise samplesperbuffer=441 num-buffers=60000 ! "
                           "visuscope ") +
               run.properties +
               " ! video/x-raw,width=100,height=33 ! appsink name=out sync=false max-buffers=4");
    p.play();
    long afterOneMinute = -1;
    std::size_t frames = 0;
    while (std::optional<Frame> f = p.next())
      if (++frames == 2400) afterOneMinute = heapKiB();
    EXPECT_EQ(p.busMessage(GST_MESSAGE_ERROR), "");
    EXPECT_EQ(frames, 24000u);
    const long atTheEnd = heapKiB();
    if (run.measured) {
      EXPECT_LT(atTheEnd - afterOneMinute, 48)
          << run.properties << ": " << afterOneMinute << " KiB, then " << atTheEnd;
    }
  }
}

TEST_F(VisuScope, LeaksTracerFindsNothingLeftAtTheEnd) {
  const std::string out =
      run("GST_TRACERS=leaks GST_DEBUG=GST_TRACER:7 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 -q "
          "audiotestsrc num-buffers=200 ! visuscope ! video/x-raw,width=64,height=32 ! fakesink");
  // The tracer declares its record first, then logs one for each object still alive at exit.
  const std::string record = "object-alive, type-name=(string)";
  const std::size_t declared = out.find(record + "%s");
  ASSERT_NE(declared, std::string::npos) << "the leaks tracer did not run: " << out;
  EXPECT_EQ(out.find(record, declared + record.size()), std::string::npos) << out;
}

}  // namespace
