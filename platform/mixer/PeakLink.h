// SPDX-License-Identifier: MIT
// The meter's peak streams on a connection of their own to the sound server, spoken in the
// server's native protocol without the client library.
//
// Through the library each peak value the server sends is a shared-memory block: taking it in
// means importing the block, queueing it, calling back, and releasing it again with a write
// that wakes the server, for four bytes a channel. Here the values come inside the packets, so
// a poll takes in everything since the last one with one system call, or none on a ring. The
// handle's library connection still does everything else (the server's events, its listings, the
// recording for the spectrum); this one only creates, corks and deletes record streams and takes in
// their values.
//
// A server that has one may move what it sends onto a ring in shared memory (ServerRing.h),
// if the link offers shared memory (offerRing): a poll reads the ring then, with no system
// call, and the socket only every kSocketEvery-th time, for its end. The values still come inside
// the packets, never as references into the server's memory: memfd is not offered, so a server
// whose own memory is memfd sends them in full. Only the ring is taken from shared memory; a
// server that sends values in shared memory all the same ends the link (sentSharedValues).
//
// It speaks to a server on this machine, through its Unix socket, as the user the server runs
// as: the server knows the client by the credentials the socket passes, so no cookie is read
// or sent. Every byte the server sends is checked against what it may be before it is used; a
// packet that breaks the protocol ends the link, and the streams on it fail.
#pragma once

#include <pulse/channelmap.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/ServerRing.h"

namespace mixer {

class PeakLink {
 public:
  // What the link tells its owner, from within read().
  class Listener {
   public:
    virtual ~Listener() = default;
    // The stream records; `suspended`: its source is suspended now.
    virtual void peakReady(std::uint32_t id, bool suspended) = 0;
    // The stream ended without being closed: the server refused or killed it, or the link broke.
    virtual void peakFailed(std::uint32_t id) = 0;
    virtual void peakSuspended(std::uint32_t id, bool suspended) = 0;
    // One packet of values: the highest magnitude of its samples, over all channels.
    virtual void peakValues(std::uint32_t id, float peak) = 0;
    // Something the link subscribed to changed on the server (see subscribe).
    virtual void serverEvent() {}
  };

  explicit PeakLink(Listener& listener);
  ~PeakLink();
  PeakLink(const PeakLink&) = delete;
  PeakLink& operator=(const PeakLink&) = delete;

  // Connects to the server's socket at `path` and introduces itself as `clientName`, without
  // waiting for the answer; false, with the reason in `error`, when the socket takes no
  // connection. Streams may be opened at once: the server takes commands in order. A link
  // connects once.
  bool connect(const std::string& path, const std::string& clientName, std::string& error);
  // Before connect(): offers the server shared memory for a ring, when the socket's peer is this
  // user (anyone else gets no memory of ours to write into). `segments`: how the server's
  // shared-memory segments are named, but for their number.
  void offerRing(const char* segments = ServerRing::kServerPrefix) {
    offerRing_ = true;
    segments_ = segments;
  }
  // Whether the server's packets now come on the ring.
  bool onRing() const { return ring_ && ringLive_; }
  // While the ring is there: the descriptor a wait watches, beside fd(), for what the server
  // writes on it after prepareWait(); -1 otherwise.
  int wakeFd() const { return ring_ ? ring_->wakeFd() : -1; }
  // Before a wait on wakeFd(): whether the ring already holds something (then read() instead).
  bool prepareWait() { return ring_ && ring_->prepareWait(); }
  // Whether the link broke because the server sent values as references into its shared
  // memory, which it takes only for the ring: a new link should not offer it.
  bool sentSharedValues() const { return sentSharedValues_; }
  // The link's socket while it is connected, for a loop to wait on; -1 otherwise.
  int fd() const { return fd_; }
  // Whether the link broke (the server went away, refused it, or broke the protocol); its
  // streams have failed then. Why, in a few words.
  bool broken() const { return broken_; }
  const std::string& why() const { return why_; }
  // Whether the server has taken the link's introduction.
  bool accepted() const { return accepted_; }

  // A peak-detecting record stream of `rate` values a second on `device` (a source's name),
  // in `channels`, of the sink input `sinkInput` alone unless that is PA_INVALID_INDEX; its id,
  // never 0, or 0 when the link is broken. It is ready, or failed, when read() says so.
  std::uint32_t open(const std::string& device, const pa_channel_map& channels, unsigned rate,
                     bool corked, std::uint32_t sinkInput);
  // Ends the stream; nothing more of it is told.
  void close(std::uint32_t id);
  // Corks or uncorks the stream unless it already is so, also one not yet ready; true when
  // that changed what it asks of the server.
  bool setCorked(std::uint32_t id, bool corked);
  bool corked(std::uint32_t id) const;
  // Asks the server to tell the link of changes to what `mask` names (the library's
  // pa_subscription_mask_t), or of none with 0; each change is one serverEvent().
  void subscribe(std::uint32_t mask);
  bool ready(std::uint32_t id) const;

  // Takes in everything the server has sent, without waiting, and tells the listener. Once
  // the streams are set up it allocates nothing. On the ring, the socket is read every
  // kSocketEvery-th call, or when `socketReady` (a wait found it readable).
  void read(bool socketReady = false);
  static constexpr unsigned kSocketEvery = 25;
  // Ends the connection and with it its streams, telling nothing of them; also from within a
  // call of the listener, after which read() takes in nothing more. The link counts as broken.
  void disconnect();

  // The protocol's sizes, for its tests.
  static constexpr std::size_t kHeaderBytes = 20;
  static constexpr std::size_t kMaxControlBytes = 64 * 1024;

 private:
  struct Stream {
    std::uint32_t channel = 0;
    bool ready = false;
    bool corked = false;  // as asked of the server, or to ask once ready
    bool askedCorked = false;
  };
  void sendCommand(std::vector<std::uint8_t>& body);
  void flush();
  void fail(std::string why);
  void takeIn(const std::uint8_t* bytes, std::size_t n);
  void control(const std::uint8_t* body, std::size_t n);
  void reply(std::uint32_t tag, const std::uint8_t* body, std::size_t n, bool error);
  void sendCork(Stream& s);
  void endData();
  // One read of the socket, or of the ring; false when it found nothing more.
  bool readSocket();
  bool readRing();
  void closeReceived();
  void startRing();
  void dropRing();

  Listener& listener_;
  int fd_ = -1;
  bool broken_ = false;
  bool accepted_ = false;
  std::string why_;
  std::uint32_t nextTag_ = 0;
  std::uint32_t nextId_ = 0;
  std::uint32_t authTag_ = 0;
  std::map<std::uint32_t, Stream> streams_;           // by id
  std::map<std::uint32_t, std::uint32_t> creating_;   // the id a create's tag is for
  std::map<std::uint32_t, std::uint32_t> byChannel_;  // the id of a server channel
  std::vector<std::uint8_t> out_;                     // what waits to be sent

  // The packet being taken in: its header, then a control packet's body or a data packet's
  // samples, taken as they come.
  std::uint8_t header_[kHeaderBytes];
  std::size_t headerHave_ = 0;
  std::size_t bodyLeft_ = 0;
  bool inControl_ = false;
  std::unique_ptr<std::uint8_t[]> control_;
  std::size_t controlHave_ = 0;
  std::uint32_t dataId_ = 0;  // 0: a packet of no stream of ours, skipped
  float dataPeak_ = 0;
  std::uint8_t partial_[4];  // a sample split between two reads of the socket
  std::size_t partialHave_ = 0;
  std::unique_ptr<std::uint8_t[]> in_;

  // The ring: offered, taken by the server, announced with its two eventfds (kept until the
  // block that says where the ring lies), then read once the server has written on it.
  bool offerRing_ = false;
  const char* segments_ = ServerRing::kServerPrefix;
  bool sharedMemory_ = false;
  bool sentSharedValues_ = false;
  int received_[4] = {-1, -1, -1, -1};  // descriptors that came with the last read
  std::size_t receivedCount_ = 0;
  int ringFds_[2] = {-1, -1};
  bool ringAnnounced_ = false;
  std::uint32_t ringTag_ = 0;
  bool inRingBlock_ = false;  // the packet being taken in says where the ring lies
  std::uint8_t ringBlock_[16];
  std::size_t ringBlockHave_ = 0;
  std::uint32_t ringBlockId_ = 0;
  std::unique_ptr<ServerRing> ring_;
  bool ringLive_ = false;
  unsigned ringReads_ = 0;
};

}  // namespace mixer
