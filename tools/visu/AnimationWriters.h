// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Writes a sequence of frames of one size to an animation. Frames come in order, each with
// how long it is shown; finish() completes the output. Errors throw std::runtime_error.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual void add(const QImage& frame, std::int64_t shownMs) = 0;
  virtual void finish() = 0;
};

// An animated PNG on the open file descriptor (which it closes), playing in a loop. `frames`
// is how many frames will be added: the count heads the file.
std::unique_ptr<FrameWriter> apngWriter(int fd, std::int64_t frames);

// A GIF on the open file descriptor (which it closes), playing in a loop. Each frame has its
// own palette: its exact colours when it has 256 or fewer, else a median-cut reduction.
// Delays are in hundredths of a second, rounded so that their sum keeps to the frames' times.
std::unique_ptr<FrameWriter> gifWriter(int fd, int width, int height);

// One PNG a frame in the folder: frame-000001.png, frame-000002.png, ...
std::unique_ptr<FrameWriter> folderWriter(std::string folder);

// A video made by ffmpeg (found on PATH) from the frames and the stretch of the sound file
// [fromMs, fromMs + lengthMs), at the given frame rate (fpsNum / fpsDen frames a second).
struct VideoJob {
  std::string output;  // written as MP4 whatever its name
  std::string sound;
  std::int64_t fromMs = 0, lengthMs = 0;
  std::int64_t fpsNum = 40, fpsDen = 1;
  int width = 0, height = 0;
};
std::unique_ptr<FrameWriter> videoWriter(const VideoJob& job);
