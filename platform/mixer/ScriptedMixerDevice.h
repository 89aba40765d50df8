// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/mixer/MixerDevice.h"

namespace mixer {

// A mixer device for tests and the command-line tool: one wave-output line with one peak
// meter whose reading is set from outside. It can be told to fail the open, to have no
// wave-output line, to have no peak meter, or to reject reads. Used on one thread.
class ScriptedMixerDevice : public MixerDevice,
                            public std::enable_shared_from_this<ScriptedMixerDevice> {
 public:
  static constexpr DWORD kWaveOutLineId = 0x0008;
  static constexpr DWORD kPeakMeterId = 0x0011;

  static std::shared_ptr<ScriptedMixerDevice> create() {
    return std::shared_ptr<ScriptedMixerDevice>(new ScriptedMixerDevice());
  }

  // Every read gives this value until it is set again.
  void setReading(std::int32_t reading);
  // Each read takes the next value; the last one repeats. An empty list reads 0.
  void setReadings(std::vector<std::int32_t> readings);
  // Queues more values behind those not read yet, for a source measured as it plays; what was
  // read is let go, so a long run keeps only what is still to come. When more than `limit`
  // wait, the oldest are let go too.
  void appendReadings(const std::vector<std::int32_t>& readings,
                      std::size_t limit = std::size_t(-1));
  // Values queued and not read yet.
  std::size_t pendingReadings() const { return readings_.size(); }

  void setFailOpen(bool on) { failOpen_ = on; }
  void setNoWaveOutLine(bool on) { noWaveOutLine_ = on; }
  void setNoPeakMeter(bool on) { noPeakMeter_ = on; }
  void setRejectReads(bool on) { rejectReads_ = on; }

  int opens() const { return opens_; }
  int liveConnections() const { return live_; }
  int reads() const { return reads_; }  // successful reads

  std::unique_ptr<MixerConnection> open(MMRESULT& error) override;

 private:
  friend class ScriptedConnection;
  ScriptedMixerDevice() = default;
  std::int32_t nextReading();

  std::deque<std::int32_t> readings_;
  std::int32_t last_ = 0;  // what a read gives once the queue is empty
  bool failOpen_ = false;
  bool noWaveOutLine_ = false;
  bool noPeakMeter_ = false;
  bool rejectReads_ = false;
  int opens_ = 0;
  int live_ = 0;
  int reads_ = 0;
};

}  // namespace mixer
