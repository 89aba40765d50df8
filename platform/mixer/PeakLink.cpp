// SPDX-License-Identifier: MIT
#include "platform/mixer/PeakLink.h"

#include <pulse/sample.h>
#include <pulse/volume.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace mixer {
namespace {

// The commands and tags of the protocol that this link uses.
enum Command : std::uint32_t {
  kError = 0,
  kReply = 2,
  kCreateRecordStream = 5,
  kDeleteRecordStream = 6,
  kAuth = 8,
  kSetClientName = 9,
  kSubscribe = 35,
  kCorkRecordStream = 58,
  kRecordStreamKilled = 65,
  kSubscribeEvent = 66,
  kRecordStreamSuspended = 77,
  kRecordStreamMoved = 79,
  kEnableRing = 101,
  kDisableRing = 102,
};
constexpr std::uint32_t kControlChannel = 0xffffffff;
constexpr std::uint32_t kNoIndex = 0xffffffff;
// The version this link speaks; the layout of what it sends is that of this version, and a
// server takes a client's version as it is. A server older than 22 lays out a stream's reply
// otherwise, and is left to the library.
constexpr std::uint32_t kVersion = 35;
constexpr std::uint32_t kOldestServer = 22;
constexpr std::uint32_t kVersionMask = 0x0000ffff;
// The version's flag that offers shared memory, and the server's answer has when it takes it.
constexpr std::uint32_t kSharedMemoryBit = 0x80000000;
// A packet's flags for shared memory: a data packet pointing into the server's memory, and the
// server giving back or taking back a block of the client's or its own.
constexpr std::uint32_t kSharedMemoryFlags = 0xff000000;
constexpr std::uint32_t kSharedData = 0x80000000;
constexpr std::uint32_t kSharedRelease = 0x40000000;
constexpr std::uint32_t kSharedRevoke = 0xc0000000;
// The largest packet the server's own library takes.
constexpr std::uint32_t kMaxPacket = 16 * 1024 * 1024;
constexpr std::size_t kInBytes = 16 * 1024;

enum Tag : std::uint8_t {
  kString = 't',
  kNullString = 'N',
  kU32 = 'L',
  kU8 = 'B',
  kSampleSpec = 'a',
  kArbitrary = 'x',
  kTrue = '1',
  kFalse = '0',
  kChannelMap = 'm',
  kVolume = 'v',
  kPropList = 'P',
};

void rawU32(std::vector<std::uint8_t>& t, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) t.push_back(std::uint8_t(v >> shift));
}
void putU32(std::vector<std::uint8_t>& t, std::uint32_t v) {
  t.push_back(kU32);
  rawU32(t, v);
}
void putBool(std::vector<std::uint8_t>& t, bool b) {
  t.push_back(b ? kTrue : kFalse);
}
void putString(std::vector<std::uint8_t>& t, std::string_view s) {
  t.push_back(kString);
  t.insert(t.end(), s.begin(), s.end());
  t.push_back(0);
}
// Properties of text, each with its terminating zero as the server keeps them.
void putProps(std::vector<std::uint8_t>& t,
              std::initializer_list<std::pair<std::string_view, std::string_view>> props) {
  t.push_back(kPropList);
  for (const auto& [key, value] : props) {
    putString(t, key);
    putU32(t, std::uint32_t(value.size() + 1));
    t.push_back(kArbitrary);
    rawU32(t, std::uint32_t(value.size() + 1));
    t.insert(t.end(), value.begin(), value.end());
    t.push_back(0);
  }
  t.push_back(kNullString);
}
// A control packet: its header (the length, the control channel, no offset, no flags), then
// its fields.
void putControl(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body) {
  for (std::uint32_t v : {std::uint32_t(body.size()), kControlChannel, 0u, 0u, 0u}) rawU32(out, v);
  out.insert(out.end(), body.begin(), body.end());
}
std::vector<std::uint8_t> command(Command c, std::uint32_t tag) {
  std::vector<std::uint8_t> t;
  putU32(t, c);
  putU32(t, tag);
  return t;
}

std::uint32_t beU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Reads the fields of a control packet; any field not as expected leaves it not ok, and every
// later read then fails too.
struct Fields {
  const std::uint8_t* at;
  std::size_t left;
  bool ok = true;

  bool take(std::size_t n) {
    if (!ok || left < n) return ok = false;
    return true;
  }
  bool tag(std::uint8_t t) {
    if (!take(1) || *at != t) return ok = false;
    ++at;
    --left;
    return true;
  }
  std::uint32_t u32() {
    if (!tag(kU32) || !take(4)) return 0;
    const std::uint32_t v = beU32(at);
    at += 4;
    left -= 4;
    return v;
  }
  bool boolean() {
    if (!take(1) || (*at != kTrue && *at != kFalse)) return ok = false;
    const bool b = *at == kTrue;
    ++at;
    --left;
    return b;
  }
  void sampleSpec() {
    if (tag(kSampleSpec) && take(6)) at += 6, left -= 6;
  }
  void channelMap() {
    if (!tag(kChannelMap) || !take(1)) return;
    const std::size_t n = *at;
    if (n > PA_CHANNELS_MAX || !take(1 + n)) return void(ok = false);
    at += 1 + n;
    left -= 1 + n;
  }
  void string() {
    if (!take(1)) return;
    if (*at == kNullString) {
      ++at;
      --left;
      return;
    }
    if (!tag(kString)) return;
    const void* end = std::memchr(at, 0, left);
    if (!end) return void(ok = false);
    const std::size_t n = std::size_t(static_cast<const std::uint8_t*>(end) - at) + 1;
    at += n;
    left -= n;
  }
};

}  // namespace

PeakLink::PeakLink(Listener& listener)
    : listener_(listener),
      control_(new std::uint8_t[kMaxControlBytes]),
      in_(new std::uint8_t[kInBytes]) {
  out_.reserve(4096);
}

PeakLink::~PeakLink() {
  if (fd_ >= 0) ::close(fd_);
  dropRing();
}

bool PeakLink::connect(const std::string& path, const std::string& clientName, std::string& error) {
  if (fd_ >= 0 || broken_) {
    error = "the link was connected before";
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "the socket's path does not fit an address";
    return false;
  }
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    error = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  // The introduction, with the credentials by which a server on this machine knows its user;
  // the cookie field stays zero. Shared memory only to a server of this user's.
  if (offerRing_) {
    ucred peer{};
    socklen_t size = sizeof peer;
    offerRing_ = ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                 size == sizeof peer && peer.uid == ::getuid();
  }
  authTag_ = nextTag_++;
  std::vector<std::uint8_t> auth = command(kAuth, authTag_);
  putU32(auth, kVersion | (offerRing_ ? kSharedMemoryBit : 0));
  auth.push_back(kArbitrary);
  rawU32(auth, 256);
  auth.insert(auth.end(), 256, 0);
  std::vector<std::uint8_t> packet;
  putControl(packet, auth);
  iovec io{packet.data(), packet.size()};
  alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = ancillary;
  message.msg_controllen = sizeof ancillary;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_CREDENTIALS;
  c->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred self{::getpid(), ::getuid(), ::getgid()};
  std::memcpy(CMSG_DATA(c), &self, sizeof self);
  const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) {
    error = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  out_.insert(out_.end(), packet.begin() + sent, packet.end());
  std::vector<std::uint8_t> name = command(kSetClientName, nextTag_++);
  putProps(name, {{"application.name", clientName},
                  {"application.process.id", std::to_string(::getpid())}});
  sendCommand(name);
  if (broken_) error = why_;
  return !broken_;
}

void PeakLink::sendCommand(std::vector<std::uint8_t>& body) {
  if (broken_ || fd_ < 0) return;
  putControl(out_, body);
  flush();
}

void PeakLink::flush() {
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n =
        ::send(fd_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // the next read sends it
    if (n < 0) return fail(std::strerror(errno));
    done += std::size_t(n);
  }
  out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(done));
}

void PeakLink::disconnect() {
  if (!broken_) why_ = "closed";
  broken_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dropRing();
  out_.clear();
  streams_.clear();
  creating_.clear();
  byChannel_.clear();
}

void PeakLink::fail(std::string why) {
  if (broken_) return;
  broken_ = true;
  why_ = std::move(why);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dropRing();
  out_.clear();
  std::vector<std::uint32_t> ids;
  for (const auto& [id, s] : streams_) ids.push_back(id);
  streams_.clear();
  creating_.clear();
  byChannel_.clear();
  for (std::uint32_t id : ids) listener_.peakFailed(id);
}

std::uint32_t PeakLink::open(const std::string& device, const pa_channel_map& channels,
                             unsigned rate, bool corked, std::uint32_t sinkInput) {
  if (broken_ || fd_ < 0 || channels.channels == 0 || channels.channels > PA_CHANNELS_MAX) return 0;
  const std::uint32_t tag = nextTag_++;
  std::vector<std::uint8_t> t = command(kCreateRecordStream, tag);
  t.push_back(kSampleSpec);
  t.push_back(std::uint8_t(PA_SAMPLE_FLOAT32NE));
  t.push_back(channels.channels);
  rawU32(t, rate);
  t.push_back(kChannelMap);
  t.push_back(channels.channels);
  for (unsigned i = 0; i < channels.channels; ++i) t.push_back(std::uint8_t(channels.map[i]));
  putU32(t, kNoIndex);
  putString(t, device);
  putU32(t, kNoIndex);  // the longest queue the server likes
  putBool(t, corked);
  // One frame a fragment: each value is sent as soon as it is measured.
  putU32(t, std::uint32_t(channels.channels * sizeof(float)));
  // No remapping, remixing or fixing of format, rate or channels; not moved when its source
  // goes (a meter opens a new stream on purpose); no variable rate.
  for (bool flag : {false, false, false, false, false, true, false}) putBool(t, flag);
  putBool(t, true);  // peak detection
  putBool(t, true);  // latency adjusted to the fragment
  // What the stream is, for mixers and privacy indicators: a meter, not a recording.
  putProps(
      t, {{"media.name", "Peak meter"}, {"media.role", "peak-meter"}, {"stream.monitor", "true"}});
  putU32(t, sinkInput);
  putBool(t, false);  // early requests
  putBool(t, true);   // does not keep the source from suspending
  putBool(t, false);  // not ended when the source suspends
  t.push_back(kU8);
  t.push_back(0);  // no formats but the sample spec
  t.push_back(kVolume);
  t.push_back(channels.channels);
  for (unsigned i = 0; i < channels.channels; ++i) rawU32(t, PA_VOLUME_NORM);
  for (int i = 0; i < 5; ++i)
    putBool(t, false);  // muted, volume set, mute set, relative, passthrough
  const std::uint32_t id = ++nextId_;
  streams_[id] = Stream{0, false, corked, corked};
  creating_[tag] = id;
  sendCommand(t);
  return broken_ ? 0 : id;
}

void PeakLink::close(std::uint32_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  if (it->second.ready) {
    byChannel_.erase(it->second.channel);
    std::vector<std::uint8_t> t = command(kDeleteRecordStream, nextTag_++);
    putU32(t, it->second.channel);
    sendCommand(t);
  }
  // One still being created is deleted when the server says which channel it has.
  streams_.erase(id);
  // The rest of a packet of its values may still come.
  if (dataId_ == id) dataId_ = 0;
}

bool PeakLink::setCorked(std::uint32_t id, bool corked) {
  auto it = streams_.find(id);
  if (it == streams_.end() || it->second.corked == corked) return false;
  it->second.corked = corked;
  if (it->second.ready) sendCork(it->second);
  return true;
}

void PeakLink::sendCork(Stream& s) {
  if (s.askedCorked == s.corked) return;
  s.askedCorked = s.corked;
  std::vector<std::uint8_t> t = command(kCorkRecordStream, nextTag_++);
  putU32(t, s.channel);
  putBool(t, s.corked);
  sendCommand(t);
}

void PeakLink::subscribe(std::uint32_t mask) {
  std::vector<std::uint8_t> t = command(kSubscribe, nextTag_++);
  putU32(t, mask);
  sendCommand(t);
}

bool PeakLink::corked(std::uint32_t id) const {
  auto it = streams_.find(id);
  return it != streams_.end() && it->second.corked;
}

bool PeakLink::ready(std::uint32_t id) const {
  auto it = streams_.find(id);
  return it != streams_.end() && it->second.ready;
}

void PeakLink::read(bool socketReady) {
  if (broken_ || fd_ < 0) return;
  if (!out_.empty()) flush();
  if (!ring_) {
    while (readSocket()) {
    }
    return;
  }
  ring_->clearWake();
  if (ringLive_) {
    while (readRing()) {
    }
    // Only the packets that carry descriptors, and the end, still come on the socket.
    if (socketReady || ++ringReads_ % kSocketEvery == 0)
      while (readSocket()) {
      }
    return;
  }
  // The server moves onto the ring once all it sent before is in the socket: a ring that holds
  // something before the socket is read follows all that the socket holds then.
  const long before = ring_->waiting();
  while (readSocket()) {
  }
  if (before == 0 || broken_ || !ring_) return;
  ringLive_ = true;
  while (readRing()) {
  }
}

bool PeakLink::readSocket() {
  if (broken_ || fd_ < 0) return false;
  iovec io{in_.get(), kInBytes};
  alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof received_)];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = ancillary;
  message.msg_controllen = sizeof ancillary;
  const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) fail(std::strerror(errno));
    return false;
  }
  // Descriptors come with the packet that takes them; a new lot replaces any no packet took.
  bool descriptors = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    descriptors = true;
    closeReceived();
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
      if (receivedCount_ < std::size(received_))
        received_[receivedCount_++] = fd;
      else
        ::close(fd);
    }
  }
  if (message.msg_flags & MSG_CTRUNC) {
    fail("the server sent more descriptors than a packet takes");
    return false;
  }
  if (n == 0) {
    fail("the server ended the connection");
    return false;
  }
  takeIn(in_.get(), std::size_t(n));
  // Less than asked for: the socket held no more when it was read, unless the read ended at
  // the bytes that brought descriptors, as a read does.
  return std::size_t(n) == kInBytes || descriptors;
}

bool PeakLink::readRing() {
  if (broken_ || !ring_) return false;
  const long n = ring_->read(in_.get(), kInBytes);
  if (n < 0) {
    fail("the server's ring holds more than it can");
    return false;
  }
  if (n > 0) takeIn(in_.get(), std::size_t(n));
  return std::size_t(n) == kInBytes;
}

void PeakLink::closeReceived() {
  for (std::size_t i = 0; i < receivedCount_; ++i) ::close(received_[i]);
  receivedCount_ = 0;
}

void PeakLink::dropRing() {
  closeReceived();
  for (int& fd : ringFds_)
    if (fd >= 0) ::close(std::exchange(fd, -1));
  ring_.reset();
  ringLive_ = false;
  ringAnnounced_ = false;
  inRingBlock_ = false;
}

void PeakLink::startRing() {
  inRingBlock_ = false;
  ringAnnounced_ = false;
  const std::uint32_t block = beU32(ringBlock_), segment = beU32(ringBlock_ + 4);
  const std::uint32_t offset = beU32(ringBlock_ + 8), length = beU32(ringBlock_ + 12);
  std::string why;
  ring_ = ServerRing::attach(segments_, segment, offset, length, std::exchange(ringFds_[0], -1),
                             std::exchange(ringFds_[1], -1), why);
  // Without it the server goes on writing on the socket: it moves only once told to.
  if (!ring_) return;
  ringBlockId_ = block;
  std::vector<std::uint8_t> t = command(kEnableRing, ringTag_);
  sendCommand(t);
}

void PeakLink::takeIn(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0 && !broken_) {
    if (headerHave_ < kHeaderBytes) {
      const std::size_t k = std::min(n, kHeaderBytes - headerHave_);
      std::memcpy(header_ + headerHave_, bytes, k);
      headerHave_ += k;
      bytes += k;
      n -= k;
      if (headerHave_ < kHeaderBytes) return;
      const std::uint32_t length = beU32(header_);
      const std::uint32_t channel = beU32(header_ + 4);
      const std::uint32_t flags = beU32(header_ + 16);
      if (length > kMaxPacket) return fail("the server sent a packet too large");
      bodyLeft_ = length;
      inControl_ = channel == kControlChannel;
      inRingBlock_ = false;
      if (flags & kSharedMemoryFlags) {
        if (!sharedMemory_) return fail("the server sent shared memory, not offered");
        if (inControl_ && length == 0 && (flags == kSharedRelease || flags == kSharedRevoke)) {
          // A block given back or taken back; only the ring's is one this link holds.
          if (flags == kSharedRevoke && ring_ && beU32(header_ + 8) == ringBlockId_)
            return fail("the server took its ring back");
          headerHave_ = 0;
          continue;
        }
        if (inControl_ || !(flags & kSharedData) || !ringAnnounced_ ||
            length != sizeof ringBlock_) {
          sentSharedValues_ = true;
          return fail(
              "the server sent values in shared memory, which the link takes only for its ring");
        }
        // Where the ring just announced lies.
        inRingBlock_ = true;
        ringBlockHave_ = 0;
        dataId_ = 0;
        continue;
      }
      if (inControl_) {
        if (length > kMaxControlBytes) return fail("the server sent a command too large");
        controlHave_ = 0;
      } else {
        auto found = byChannel_.find(channel);
        dataId_ = found == byChannel_.end() ? 0 : found->second;
        dataPeak_ = -1.0f;
        partialHave_ = 0;
      }
      if (bodyLeft_ == 0) {
        if (inControl_)
          control(control_.get(), 0);
        else
          endData();
        headerHave_ = 0;
      }
      continue;
    }
    const std::size_t k = std::min(n, bodyLeft_);
    if (inControl_) {
      std::memcpy(control_.get() + controlHave_, bytes, k);
      controlHave_ += k;
    } else if (inRingBlock_) {
      std::memcpy(ringBlock_ + ringBlockHave_, bytes, k);
      ringBlockHave_ += k;
    } else if (dataId_) {
      std::size_t i = 0;
      // A sample split over two reads of the socket.
      while (partialHave_ > 0 && i < k) {
        partial_[partialHave_++] = bytes[i++];
        if (partialHave_ == sizeof(float)) {
          float v;
          std::memcpy(&v, partial_, sizeof v);
          dataPeak_ = std::max(dataPeak_, std::fabs(v));
          partialHave_ = 0;
        }
      }
      for (; i + sizeof(float) <= k; i += sizeof(float)) {
        float v;
        std::memcpy(&v, bytes + i, sizeof v);
        dataPeak_ = std::max(dataPeak_, std::fabs(v));
      }
      for (; i < k; ++i) partial_[partialHave_++] = bytes[i];
    }
    bytes += k;
    n -= k;
    bodyLeft_ -= k;
    if (bodyLeft_ == 0) {
      headerHave_ = 0;
      if (inControl_)
        control(control_.get(), controlHave_);
      else if (inRingBlock_)
        startRing();
      else
        endData();
    }
  }
}

void PeakLink::endData() {
  // NaN and the like never pass the comparison: a packet of them tells nothing.
  if (dataId_ && dataPeak_ >= 0.0f) listener_.peakValues(dataId_, dataPeak_);
  dataId_ = 0;
}

void PeakLink::control(const std::uint8_t* body, std::size_t n) {
  Fields f{body, n};
  const std::uint32_t cmd = f.u32();
  const std::uint32_t tag = f.u32();
  if (!f.ok) return fail("the server sent a command without its number");
  if (cmd == kReply || cmd == kError) return reply(tag, f.at, f.left, cmd == kError);
  if (cmd == kSubscribeEvent) return listener_.serverEvent();
  if (cmd == kEnableRing) {
    // The server's ring, with the eventfds of its two semaphores; where it lies comes next.
    if (!sharedMemory_ || ring_ || ringAnnounced_ || receivedCount_ < 2)
      return fail("the server announced a ring without its semaphores or shared memory");
    ringFds_[0] = std::exchange(received_[0], -1);
    ringFds_[1] = std::exchange(received_[1], -1);
    for (std::size_t i = 2; i < receivedCount_; ++i) ::close(received_[i]);
    receivedCount_ = 0;
    ringTag_ = tag;
    ringAnnounced_ = true;
    return;
  }
  if (cmd == kDisableRing) return fail("the server stopped its ring");
  if (cmd != kRecordStreamKilled && cmd != kRecordStreamSuspended && cmd != kRecordStreamMoved)
    return;  // news of nothing this link has
  // The server's own news of a stream: no tag of ours, then the stream's channel.
  const std::uint32_t channel = f.u32();
  bool suspended = false;
  if (cmd == kRecordStreamMoved) {
    f.u32();  // the new source
    f.string();
  }
  if (cmd != kRecordStreamKilled) suspended = f.boolean();
  if (!f.ok) return fail("the server sent malformed news of a stream");
  auto found = byChannel_.find(channel);
  if (found == byChannel_.end()) return;  // of a stream no longer ours
  const std::uint32_t id = found->second;
  if (cmd == kRecordStreamKilled) {
    byChannel_.erase(found);
    streams_.erase(id);
    return listener_.peakFailed(id);
  }
  listener_.peakSuspended(id, suspended);
}

void PeakLink::reply(std::uint32_t tag, const std::uint8_t* body, std::size_t n, bool error) {
  Fields f{body, n};
  if (tag == authTag_ && !accepted_) {
    if (error) return fail("the server refused the connection");
    const std::uint32_t answer = f.u32();
    const std::uint32_t version = answer & kVersionMask;
    if (!f.ok) return fail("the server's answer to the introduction is malformed");
    if (version < kOldestServer) return fail("the server's protocol is too old");
    accepted_ = true;
    sharedMemory_ = offerRing_ && (answer & kSharedMemoryBit);
    return;
  }
  auto creating = creating_.find(tag);
  if (creating == creating_.end()) return;  // a cork's or a deletion's answer
  const std::uint32_t id = creating->second;
  creating_.erase(creating);
  auto it = streams_.find(id);
  if (error) {
    if (it == streams_.end()) return;
    streams_.erase(it);
    return listener_.peakFailed(id);
  }
  const std::uint32_t channel = f.u32();
  f.u32();  // the source output
  f.u32();  // the queue's length
  f.u32();  // the fragment
  f.sampleSpec();
  f.channelMap();
  f.u32();  // the source
  f.string();
  const bool suspended = f.boolean();
  if (!f.ok) return fail("the server's answer to a new stream is malformed");
  if (byChannel_.contains(channel)) return fail("the server gave one channel to two streams");
  if (it == streams_.end()) {  // closed while it was being created
    std::vector<std::uint8_t> t = command(kDeleteRecordStream, nextTag_++);
    putU32(t, channel);
    return sendCommand(t);
  }
  it->second.channel = channel;
  it->second.ready = true;
  byChannel_[channel] = id;
  sendCork(it->second);  // corked or uncorked meanwhile
  listener_.peakReady(id, suspended);
}

}  // namespace mixer
