// SPDX-License-Identifier: MIT
// The meter's own connection to the sound server, against a fake server of the test's own on a
// private socket: what the link sends is parsed as the server parses it, field by field to the
// end, and what the server sends is scripted byte by byte, including what no server should.
#include "platform/mixer/PeakLink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pulse/channelmap.h>
#include <pulse/def.h>
#include <pulse/sample.h>
#include <pulse/volume.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/unit/AllocationCounter.h"

namespace {

using mixer::PeakLink;
using Bytes = std::vector<std::uint8_t>;

// The protocol's numbers, written out here on their own so that a wrong one in the link shows.
constexpr std::uint32_t kControl = 0xffffffff;
constexpr std::uint32_t kNone = 0xffffffff;
enum : std::uint32_t {
  kError = 0,
  kReply = 2,
  kCreateRecordStream = 5,
  kDeleteRecordStream = 6,
  kAuth = 8,
  kSetClientName = 9,
  kSubscribe = 35,
  kCorkRecordStream = 58,
  kPlaybackStreamKilled = 64,
  kRecordStreamKilled = 65,
  kSubscribeEvent = 66,
  kRecordStreamSuspended = 77,
  kRecordStreamMoved = 79,
  kRecordStreamEvent = 93,
  kRecordBufferAttrChanged = 95,
  kEnableRing = 101,
  kDisableRing = 102,
  kNoSuchCommand = 1000,
};
constexpr std::uint32_t kShmData = 0x80000000;
constexpr std::uint32_t kShmWritable = 0x00800000;
constexpr std::uint32_t kShmRelease = 0x40000000;
constexpr std::uint32_t kShmRevoke = 0xc0000000;
constexpr std::uint32_t kShmOffered = 0x80000000;  // in the version
// The test's shared-memory segments are not named as a server names its own: a sound client that
// starts meanwhile looks at those, and would take one of these for a server's.
constexpr const char* kSegments = "/visu-peaklink-test-ring-";

void putBE(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
}
std::uint32_t getBE(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A tagstruct as the server writes one.
struct Tags {
  Bytes bytes;
  Tags& u32(std::uint32_t v) {
    bytes.push_back('L');
    putBE(bytes, v);
    return *this;
  }
  Tags& boolean(bool b) {
    bytes.push_back(b ? '1' : '0');
    return *this;
  }
  Tags& string(std::string_view s) {
    bytes.push_back('t');
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return *this;
  }
  Tags& usec(std::uint64_t v) {
    bytes.push_back('U');
    putBE(bytes, std::uint32_t(v >> 32));
    putBE(bytes, std::uint32_t(v));
    return *this;
  }
  Tags& sampleSpec(std::uint8_t channels, std::uint32_t rate) {
    bytes.insert(bytes.end(), {'a', std::uint8_t(PA_SAMPLE_FLOAT32NE), channels});
    putBE(bytes, rate);
    return *this;
  }
  // The positions 1..n (front left, front right, ...).
  Tags& channelMap(std::uint8_t n) {
    bytes.insert(bytes.end(), {'m', n});
    for (std::uint8_t i = 1; i <= n; ++i) bytes.push_back(i);
    return *this;
  }
  Tags& arbitrary(std::size_t n) {
    bytes.push_back('x');
    putBE(bytes, std::uint32_t(n));
    bytes.insert(bytes.end(), n, 0x5a);
    return *this;
  }
  Tags& emptyProps() {
    bytes.insert(bytes.end(), {'P', 'N'});
    return *this;
  }
  Tags& pcmFormat() {
    bytes.insert(bytes.end(), {'f', 'B', 1});
    return emptyProps();
  }
};

// A news of the server about one of the link's streams: its command, no tag, the channel.
Tags news(std::uint32_t command, std::uint32_t channel) {
  return Tags().u32(command).u32(kNone).u32(channel);
}

// The server's answer to a new record stream, laid out as for a client of version 35.
Tags createReply(std::uint32_t tag, std::uint32_t channel, bool suspended = false,
                 std::uint8_t channels = 2) {
  return Tags()
      .u32(kReply)
      .u32(tag)
      .u32(channel)
      .u32(40)  // the source output
      .u32(1 << 20)
      .u32(channels * 4)
      .sampleSpec(channels, 50)
      .channelMap(channels)
      .u32(3)  // the source
      .string("vsink.monitor")
      .boolean(suspended)
      .usec(20000)
      .pcmFormat();
}

// One packet as it goes over the socket: the header, then the body.
Bytes framed(std::uint32_t channel, const Bytes& body, std::uint32_t flags = 0) {
  Bytes b;
  for (std::uint32_t v : {std::uint32_t(body.size()), channel, 0u, 0u, flags}) putBE(b, v);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes control(const Tags& t) {
  return framed(kControl, t.bytes);
}
Bytes data(std::uint32_t channel, const std::vector<float>& samples) {
  Bytes body(samples.size() * sizeof(float));
  if (!body.empty()) std::memcpy(body.data(), samples.data(), body.size());
  return framed(channel, body);
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads a tagstruct the link sent as the server does: any field not as expected leaves it not
// ok, and the server takes a command only when nothing is left over after its last field.
class Reader {
 public:
  explicit Reader(const Bytes& b) : at_(b.data()), end_(b.data() + b.size()) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && at_ == end_; }

  std::uint32_t u32() {
    if (!tag('L') || !has(4)) return 0;
    at_ += 4;
    return getBE(at_ - 4);
  }
  std::uint8_t u8() {
    if (!tag('B') || !has(1)) return 0;
    return *at_++;
  }
  bool boolean() {
    if (!has(1) || (*at_ != '0' && *at_ != '1')) return ok_ = false;
    return *at_++ == '1';
  }
  // A string; none for a null string.
  std::optional<std::string> string() {
    if (has(1) && *at_ == 'N') return ++at_, std::nullopt;
    if (!tag('t')) return std::nullopt;
    const void* nul = std::memchr(at_, 0, std::size_t(end_ - at_));
    if (!nul) return ok_ = false, std::nullopt;
    std::string s(reinterpret_cast<const char*>(at_));
    at_ = static_cast<const std::uint8_t*>(nul) + 1;
    return s;
  }
  Bytes arbitrary() {
    if (!tag('x') || !has(4)) return {};
    const std::uint32_t n = getBE(at_);
    at_ += 4;
    if (!has(n)) return {};
    at_ += n;
    return Bytes(at_ - n, at_);
  }
  struct Spec {
    std::uint8_t format = 0, channels = 0;
    std::uint32_t rate = 0;
  };
  Spec sampleSpec() {
    if (!tag('a') || !has(6)) return {};
    at_ += 6;
    return {at_[-6], at_[-5], getBE(at_ - 4)};
  }
  Bytes channelMap() {
    if (!tag('m') || !has(1) || !has(1u + at_[0])) return {};
    const std::size_t n = *at_++;
    at_ += n;
    return Bytes(at_ - n, at_);
  }
  std::vector<std::uint32_t> volumes() {
    if (!tag('v') || !has(1) || !has(1u + 4u * at_[0])) return {};
    std::vector<std::uint32_t> v(*at_++);
    for (auto& x : v) x = getBE(at_), at_ += 4;
    return v;
  }
  // Text properties: each value's length said twice, with its terminating zero.
  std::map<std::string, std::string> props() {
    std::map<std::string, std::string> p;
    if (!tag('P')) return p;
    while (ok_) {
      const std::optional<std::string> key = string();
      if (!key) break;
      const std::uint32_t length = u32();
      const Bytes value = arbitrary();
      if (!ok_ || value.size() != length || value.empty() || value.back() != 0) ok_ = false;
      if (ok_) p[*key] = std::string(value.begin(), value.end() - 1);
    }
    return p;
  }

 private:
  bool has(std::size_t n) {
    if (ok_ && std::size_t(end_ - at_) >= n) return true;
    return ok_ = false;
  }
  bool tag(std::uint8_t t) {
    if (!has(1) || *at_ != t) return ok_ = false;
    ++at_;
    return true;
  }
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// A packet the link sent.
struct Packet {
  std::uint32_t channel = 0, offsetHigh = 0, offsetLow = 0, flags = 0;
  Bytes body;
  std::optional<ucred> credentials;  // as they came with its first bytes
};

// The fake server: a listening socket in a private folder, one accepted connection, and
// blocking reads and writes with a bounded wait. The link writes and reads without waiting, so
// whatever one side sent is there for the other once the call that sent it returns.
class FakeServer {
 public:
  FakeServer() {
    std::string folder = (std::filesystem::temp_directory_path() / "peaklink-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return;
    folder_ = folder;
    path_ = folder_ + "/native";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      ::close(std::exchange(listener_, -1));
  }
  ~FakeServer() {
    hangUp();
    if (listener_ >= 0) ::close(listener_);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  bool accept() {
    if (!wait(listener_)) return false;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int on = 1;
    return peer_ >= 0 && ::setsockopt(peer_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
  }
  // The next packet the link sent; none when it sent none within a few seconds or hung up.
  std::optional<Packet> next() {
    Packet p;
    std::uint8_t header[PeakLink::kHeaderBytes];
    if (!take(header, sizeof header, &p.credentials)) return std::nullopt;
    p.channel = getBE(header + 4);
    p.offsetHigh = getBE(header + 8);
    p.offsetLow = getBE(header + 12);
    p.flags = getBE(header + 16);
    p.body.resize(getBE(header));
    if (!take(p.body.data(), p.body.size(), nullptr)) return std::nullopt;
    return p;
  }
  // The body of the next command the link sent; empty when it sent none.
  Bytes nextCommand() {
    const std::optional<Packet> p = next();
    EXPECT_TRUE(p && p->channel == kControl && p->flags == 0) << "no command came";
    return p ? p->body : Bytes{};
  }
  // Whether the link has sent nothing that is not yet read.
  bool quiet() const {
    pollfd p{peer_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // Whether the link closed its end.
  bool hungUpOn() {
    std::uint8_t byte;
    return wait(peer_) && ::recv(peer_, &byte, 1, 0) == 0;
  }
  void send(const Bytes& b) { send(b.data(), b.size()); }
  // All of `b` in one message, with the descriptors.
  void sendWithDescriptors(const Bytes& b, const std::vector<int>& fds) {
    iovec io{const_cast<std::uint8_t*>(b.data()), b.size()};
    alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = ancillary;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    EXPECT_EQ(::sendmsg(peer_, &message, MSG_NOSIGNAL), ssize_t(b.size()));
  }
  void send(const std::uint8_t* b, std::size_t n) {
    while (n > 0) {
      const ssize_t sent = ::send(peer_, b, n, MSG_NOSIGNAL);
      if (sent <= 0) {
        ADD_FAILURE() << "the fake server could not send";
        return;
      }
      b += sent;
      n -= std::size_t(sent);
    }
  }
  void hangUp() {
    if (peer_ >= 0) ::close(std::exchange(peer_, -1));
  }

 private:
  static bool wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 5000) == 1;
  }
  bool take(std::uint8_t* into, std::size_t n, std::optional<ucred>* credentials) {
    while (n > 0) {
      if (!wait(peer_)) return false;
      iovec io{into, n};
      alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof(ucred))];
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = ancillary;
      message.msg_controllen = sizeof ancillary;
      const ssize_t got = ::recvmsg(peer_, &message, 0);
      if (got <= 0) return false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c && credentials; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
          ucred u;
          std::memcpy(&u, CMSG_DATA(c), sizeof u);
          *credentials = u;
        }
      credentials = nullptr;
      into += got;
      n -= std::size_t(got);
    }
    return true;
  }

  std::string folder_, path_;
  int listener_ = -1, peer_ = -1;
};

// What the link told its listener.
struct Event {
  enum Kind { Ready, Failed, Suspended, Values, Changed } kind;
  std::uint32_t id;
  float value = 0;  // the peak of Values; 1 for a suspended source in Ready and Suspended
  bool operator==(const Event&) const = default;
};
void PrintTo(const Event& e, std::ostream* out) {
  static const char* const names[] = {"ready", "failed", "suspended", "values", "changed"};
  *out << names[e.kind] << "(" << e.id << ", " << e.value << ")";
}
Event ready(std::uint32_t id, bool suspended = false) {
  return {Event::Ready, id, suspended ? 1.0f : 0.0f};
}
Event failed(std::uint32_t id) {
  return {Event::Failed, id};
}
Event suspended(std::uint32_t id, bool s) {
  return {Event::Suspended, id, s ? 1.0f : 0.0f};
}
Event values(std::uint32_t id, float peak) {
  return {Event::Values, id, peak};
}
Event changed() {
  return {Event::Changed, 0};
}
using Events = std::vector<Event>;

// Keeps what it is told without allocating, up to its reserve.
struct Heard : PeakLink::Listener {
  Heard() { events.reserve(4096); }
  void peakReady(std::uint32_t id, bool s) override { events.push_back(ready(id, s)); }
  void peakFailed(std::uint32_t id) override { events.push_back(failed(id)); }
  void peakSuspended(std::uint32_t id, bool s) override { events.push_back(suspended(id, s)); }
  void peakValues(std::uint32_t id, float peak) override { events.push_back(values(id, peak)); }
  void serverEvent() override { events.push_back(changed()); }
  // What it was told since the last time.
  Events take() {
    Events e = events;
    events.clear();
    return e;
  }
  Events events;
};

pa_channel_map channelMap(unsigned channels) {
  pa_channel_map map;
  pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
  return map;
}

class PeakLinkTest : public ::testing::Test {
 protected:
  // The link connects and introduces itself; the server has taken both packets, not answered.
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    if (offersRing()) link.offerRing(kSegments);
    std::string error;
    ASSERT_TRUE(link.connect(server.path(), "peak test", error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_TRUE(server.accept());
    auth = server.next();
    ASSERT_TRUE(auth);
    Reader r(auth->body);
    ASSERT_EQ(r.u32(), kAuth);
    authTag = r.u32();
    ASSERT_TRUE(r.ok());
    clientName = server.nextCommand();
  }
  virtual bool offersRing() const { return false; }
  void accept(std::uint32_t flags = 0) {
    server.send(control(Tags().u32(kReply).u32(authTag).u32(35 | flags)));
    link.read();
    ASSERT_TRUE(link.accepted());
  }
  struct Opened {
    std::uint32_t id = 0, tag = 0;
    Bytes command;  // the create, as the server got it
  };
  Opened open(unsigned channels = 2, bool corked = false,
              const std::string& device = "vsink.monitor", unsigned rate = 50,
              std::uint32_t sinkInput = PA_INVALID_INDEX) {
    Opened o;
    o.id = link.open(device, channelMap(channels), rate, corked, sinkInput);
    EXPECT_NE(o.id, 0u);
    o.command = server.nextCommand();
    Reader r(o.command);
    EXPECT_EQ(r.u32(), kCreateRecordStream);
    o.tag = r.u32();
    return o;
  }
  // A stream of two channels that the server made on `channel`.
  std::uint32_t openReady(std::uint32_t channel) {
    const Opened o = open();
    server.send(control(createReply(o.tag, channel)));
    link.read();
    EXPECT_EQ(heard.take(), Events{ready(o.id)});
    return o.id;
  }
  // The next command the link sent, as {command, channel, corked} of a cork or a deletion.
  std::vector<std::uint32_t> nextStreamCommand() {
    const Bytes body = server.nextCommand();
    Reader r(body);
    std::vector<std::uint32_t> fields{r.u32()};
    r.u32();  // the tag
    fields.push_back(r.u32());
    if (fields[0] == kCorkRecordStream) fields.push_back(r.boolean());
    EXPECT_TRUE(r.atEnd());
    return fields;
  }

  FakeServer server;
  Heard heard;
  PeakLink link{heard};
  std::optional<Packet> auth;
  std::uint32_t authTag = 0;
  Bytes clientName;
};

TEST_F(PeakLinkTest, IntroducesItselfByItsCredentialsWithoutCookieOrSharedMemory) {
  EXPECT_EQ(auth->channel, kControl);
  EXPECT_EQ(auth->offsetHigh | auth->offsetLow | auth->flags, 0u);
  // The server knows the link's user by the credentials that come with the introduction.
  ASSERT_TRUE(auth->credentials);
  EXPECT_EQ(auth->credentials->uid, ::getuid());
  EXPECT_EQ(auth->credentials->pid, ::getpid());
  Reader r(auth->body);
  r.u32();
  r.u32();
  // The version alone: the flags for shared memory and memfd in its upper half stay clear.
  EXPECT_EQ(r.u32(), 35u);
  EXPECT_EQ(r.arbitrary(), Bytes(256, 0));
  EXPECT_TRUE(r.atEnd());

  Reader name(clientName);
  EXPECT_EQ(name.u32(), kSetClientName);
  EXPECT_NE(name.u32(), authTag);
  const auto props = name.props();
  EXPECT_TRUE(name.atEnd());
  EXPECT_EQ(props.at("application.name"), "peak test");
  EXPECT_EQ(props.at("application.process.id"), std::to_string(::getpid()));
  EXPECT_GE(link.fd(), 0);
  EXPECT_FALSE(link.accepted());
  EXPECT_FALSE(link.broken());
}

// A second connect() is refused and leaves the first connection as it was.
TEST_F(PeakLinkTest, ConnectsOnce) {
  const int fd = link.fd();
  std::string error;
  EXPECT_FALSE(link.connect(server.path(), "peak test", error));
  EXPECT_NE(error, "");
  EXPECT_EQ(link.fd(), fd);
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkTest, CreatesAPeakStreamTheServerTakesAndReadsItsLoudestSample) {
  accept();
  const Opened o = open(6, false, "alsa_output.hdmi.monitor", 25, 17);
  Reader r(o.command);
  r.u32();
  r.u32();
  const Reader::Spec spec = r.sampleSpec();
  EXPECT_EQ(spec.format, PA_SAMPLE_FLOAT32NE);
  EXPECT_EQ(spec.channels, 6);
  EXPECT_EQ(spec.rate, 25u);
  const pa_channel_map six = channelMap(6);
  EXPECT_EQ(r.channelMap(), Bytes(six.map, six.map + 6));
  EXPECT_EQ(r.u32(), kNone);  // the source by its name, not its index
  EXPECT_EQ(r.string(), "alsa_output.hdmi.monitor");
  r.u32();                     // the longest queue
  EXPECT_FALSE(r.boolean());   // not corked
  EXPECT_EQ(r.u32(), 6u * 4);  // a fragment of one frame
  std::vector<bool> flags;     // no remap, remix, format, rate, channels; moves; rate
  for (int i = 0; i < 7; ++i) flags.push_back(r.boolean());
  EXPECT_EQ(flags, (std::vector<bool>{false, false, false, false, false, true, false}));
  EXPECT_TRUE(r.boolean());  // peak detection
  EXPECT_TRUE(r.boolean());  // latency adjusted
  const auto props = r.props();
  EXPECT_EQ(r.u32(), 17u);    // of this sink input alone
  EXPECT_FALSE(r.boolean());  // early requests
  EXPECT_TRUE(r.boolean());   // does not keep the source from suspending
  EXPECT_FALSE(r.boolean());  // not killed when the source suspends
  EXPECT_EQ(r.u8(), 0);       // no formats
  EXPECT_EQ(r.volumes(), std::vector<std::uint32_t>(6, PA_VOLUME_NORM));
  for (int i = 0; i < 5; ++i) r.boolean();  // mute, volume set, mute set, relative, passthrough
  EXPECT_TRUE(r.atEnd()) << "a server refuses a create with fields left over or missing";
  EXPECT_TRUE(props.contains("media.name"));
  EXPECT_TRUE(server.quiet());
  EXPECT_FALSE(link.ready(o.id));

  server.send(control(createReply(o.tag, 9, true, 6)));
  link.read();
  EXPECT_EQ(heard.take(), Events{ready(o.id, true)});
  EXPECT_TRUE(link.ready(o.id));

  // Each packet of values tells its highest magnitude; a negative sample counts by its size.
  server.send(data(9, {0.25f, -0.75f, 0.5f, 0.0f, 0.1f, 0.2f}) + data(9, {-0.5f, -0.5f}) +
              data(9, {0, 0}) + data(9, {}) + data(9, {NAN, NAN}) + data(9, {NAN, 0.125f}));
  link.read();
  EXPECT_EQ(heard.take(), (Events{values(o.id, 0.75f), values(o.id, 0.5f), values(o.id, 0.0f),
                                  values(o.id, 0.125f)}));

  // The values of a channel that is not the stream's go by without a trace.
  server.send(data(10, {0.9f}) + data(9, {0.3f}));
  link.read();
  EXPECT_EQ(heard.take(), Events{values(o.id, 0.3f)});
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkTest, PacketsSplitAnywhereReadAsWhole) {
  accept();
  const std::uint32_t id = openReady(4);
  // Values, news, and values again: every cut lands somewhere in a header, a field or a sample.
  const Bytes stream = data(4, {0.25f, -0.75f, 0.5f, 0.125f}) +
                       control(news(kRecordStreamSuspended, 4).boolean(true)) +
                       data(4, {-0.0625f, 0.375f});
  const Events whole{values(id, 0.75f), suspended(id, true), values(id, 0.375f)};
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    server.send(stream.data(), cut);
    link.read();
    server.send(stream.data() + cut, stream.size() - cut);
    link.read();
    EXPECT_EQ(heard.take(), whole);
  }
  for (std::uint8_t byte : stream) {
    server.send(&byte, 1);
    link.read();
  }
  EXPECT_EQ(heard.take(), whole) << "a byte at a time";
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkTest, ABacklogOfManyReadsIsTakenInByOne) {
  accept();
  const std::uint32_t id = openReady(4);
  // After a stall of the owner's loop: far more than the link takes in with one system call.
  Bytes backlog;
  Events expected;
  for (int i = 0; i < 3000; ++i) {
    const float peak = float(i % 100) / 128;
    const Bytes packet = data(4, {peak, -peak / 2});
    backlog.insert(backlog.end(), packet.begin(), packet.end());
    expected.push_back(values(id, peak));
  }
  ASSERT_GT(backlog.size(), 64u * 1024);
  server.send(backlog);
  link.read();
  EXPECT_EQ(heard.take(), expected);
}

// Corking before and after the server made the stream: `before` is asked while it is being
// created, `after` once it is ready; `sent` are the states the link asked of the server.
struct CorkCase {
  const char* name;
  bool openedCorked;
  std::vector<bool> before, after;
  std::vector<bool> sent;
};

class PeakLinkCork : public PeakLinkTest, public ::testing::WithParamInterface<CorkCase> {};

TEST_P(PeakLinkCork, AsksOnceTheChannelIsKnownAndOnlyForAChange) {
  const CorkCase& c = GetParam();
  accept();
  const Opened o = open(2, c.openedCorked);
  bool state = c.openedCorked;
  for (bool corked : c.before) {
    EXPECT_EQ(link.setCorked(o.id, corked), corked != state);
    state = corked;
    EXPECT_EQ(link.corked(o.id), state);
  }
  EXPECT_TRUE(server.quiet()) << "a cork before the stream has its channel";
  server.send(control(createReply(o.tag, 12)));
  link.read();
  EXPECT_EQ(heard.take(), Events{ready(o.id)});
  for (bool corked : c.after) {
    EXPECT_EQ(link.setCorked(o.id, corked), corked != state);
    state = corked;
  }
  for (bool corked : c.sent)
    EXPECT_EQ(nextStreamCommand(), (std::vector<std::uint32_t>{kCorkRecordStream, 12, corked}));
  EXPECT_TRUE(server.quiet()) << "a cork more than asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkCork,
    ::testing::Values(
        CorkCase{"CorkedWhileCreated", false, {true}, {}, {true}},
        CorkCase{"UncorkedWhileCreated", true, {false}, {}, {false}},
        CorkCase{"CorkedAndUncorkedWhileCreated", false, {true, true, false}, {}, {}},
        CorkCase{"CorkedTwiceWhenReady", false, {}, {true, true}, {true}},
        CorkCase{"EachChangeWhenReady", true, {}, {true, false, false, true}, {false, true}},
        CorkCase{"CorkedWhileCreatedThenUncorked", false, {true}, {false}, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A subscription asks for what the mask names; each change the server tells of is one
// serverEvent, in order among the values, and the answer to the subscription is nothing to tell.
TEST_F(PeakLinkTest, SubscribesAndTellsOfEachChange) {
  accept();
  const std::uint32_t id = openReady(4);
  link.subscribe(0x87);
  const Bytes body = server.nextCommand();
  Reader r(body);
  EXPECT_EQ(r.u32(), kSubscribe);
  const std::uint32_t tag = r.u32();
  EXPECT_EQ(r.u32(), 0x87u);
  EXPECT_TRUE(r.atEnd());
  const Bytes change = control(news(kSubscribeEvent, 0x10).u32(3));
  server.send(control(Tags().u32(kReply).u32(tag)) + change + data(4, {0.5f}) + change);
  link.read();
  EXPECT_EQ(heard.take(), (Events{changed(), values(id, 0.5f), changed()}));
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkTest, ClosingAReadyStreamDeletesItAndTellsNothingMoreOfIt) {
  accept();
  const std::uint32_t id = openReady(4);
  const std::uint32_t other = openReady(5);
  link.close(id);
  EXPECT_EQ(nextStreamCommand(), (std::vector<std::uint32_t>{kDeleteRecordStream, 4}));
  EXPECT_FALSE(link.ready(id));
  server.send(data(4, {0.5f}) + control(news(kRecordStreamSuspended, 4).boolean(true)) +
              control(news(kRecordStreamKilled, 4)) + data(5, {0.25f}));
  link.read();
  EXPECT_EQ(heard.take(), Events{values(other, 0.25f)});
  link.close(id);
  link.setCorked(id, true);
  EXPECT_TRUE(server.quiet());
}

TEST_F(PeakLinkTest, AStreamClosedWhileCreatedIsDeletedOnceItsChannelIsKnown) {
  accept();
  const Opened o = open();
  const Opened refused = open();
  link.close(o.id);
  link.close(refused.id);
  EXPECT_TRUE(server.quiet());
  server.send(control(createReply(o.tag, 7)) +
              control(Tags().u32(kError).u32(refused.tag).u32(PA_ERR_NOENTITY)) + data(7, {0.5f}));
  link.read();
  EXPECT_EQ(nextStreamCommand(), (std::vector<std::uint32_t>{kDeleteRecordStream, 7}));
  EXPECT_TRUE(server.quiet());
  EXPECT_EQ(heard.take(), Events{});
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkTest, AStreamClosedInTheMiddleOfAPacketTellsNothingOfIt) {
  // Half a packet of values is in when the owner closes the stream between two reads.
  accept();
  const std::uint32_t id = openReady(4);
  const Bytes packet = data(4, {0.5f, 0.25f});
  server.send(packet.data(), PeakLink::kHeaderBytes + 2);
  link.read();
  link.close(id);
  server.nextCommand();
  server.send(packet.data() + PeakLink::kHeaderBytes + 2,
              packet.size() - PeakLink::kHeaderBytes - 2);
  link.read();
  EXPECT_EQ(heard.take(), Events{});
}

// What the server says of a ready stream on channel 4, and what the link makes of it.
struct NewsCase {
  const char* name;
  Tags news;
  bool told;  // whether the listener hears of it (else it is ignored)
  Event event;
};

class PeakLinkNews : public PeakLinkTest, public ::testing::WithParamInterface<NewsCase> {};

TEST_P(PeakLinkNews, IsToldOrIgnored) {
  const NewsCase& c = GetParam();
  accept();
  const std::uint32_t id = openReady(4);
  server.send(control(c.news));
  link.read();
  const Events told = c.told ? Events{Event{c.event.kind, id, c.event.value}} : Events{};
  EXPECT_EQ(heard.take(), told);
  EXPECT_FALSE(link.broken()) << link.why();
  const bool gone = c.told && c.event.kind == Event::Failed;
  EXPECT_EQ(link.ready(id), !gone);
  server.send(data(4, {0.5f}));
  link.read();
  EXPECT_EQ(heard.take(), gone ? Events{} : Events{values(id, 0.5f)});
  link.close(id);
  EXPECT_EQ(server.quiet(), gone) << "a stream the server killed is not deleted again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkNews,
    ::testing::Values(
        NewsCase{"Killed", news(kRecordStreamKilled, 4), true, failed(0)},
        NewsCase{"Suspended", news(kRecordStreamSuspended, 4).boolean(true), true,
                 suspended(0, true)},
        NewsCase{"Resumed", news(kRecordStreamSuspended, 4).boolean(false), true,
                 suspended(0, false)},
        NewsCase{"MovedToASuspendedSource",
                 news(kRecordStreamMoved, 4)
                     .u32(8)
                     .string("other.monitor")
                     .boolean(true)
                     .u32(1 << 20)
                     .u32(8)
                     .usec(20000),
                 true, suspended(0, true)},
        NewsCase{
            "SuspendedOfAnotherChannel", news(kRecordStreamSuspended, 5).boolean(true), false, {}},
        NewsCase{"KilledOfAnotherChannel", news(kRecordStreamKilled, 5), false, {}},
        // Playback streams count their channels apart from record streams.
        NewsCase{"PlaybackStreamOfTheSameNumberKilled", news(kPlaybackStreamKilled, 4), false, {}},
        NewsCase{"StreamEvent",
                 news(kRecordStreamEvent, 4).string("format-lost").emptyProps(),
                 false,
                 {}},
        NewsCase{"BufferChanged",
                 news(kRecordBufferAttrChanged, 4).u32(1 << 20).u32(8).usec(20000),
                 false,
                 {}},
        NewsCase{"UnknownCommand", Tags().u32(kNoSuchCommand).u32(kNone).string("?"), false, {}},
        // The largest command the link takes: two numbers and a field of the rest.
        NewsCase{"UnknownCommandOf64KiB",
                 Tags().u32(kNoSuchCommand).u32(kNone).arbitrary(PeakLink::kMaxControlBytes - 15),
                 false,
                 {}},
        NewsCase{"AnswerToNothingAsked", Tags().u32(kReply).u32(999), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeakLinkTest, AStreamTheServerRefusesFailsAlone) {
  accept();
  const std::uint32_t other = openReady(4);
  const Opened o = open();
  server.send(control(Tags().u32(kError).u32(o.tag).u32(PA_ERR_NOENTITY)) + data(4, {0.5f}));
  link.read();
  EXPECT_EQ(heard.take(), (Events{failed(o.id), values(other, 0.5f)}));
  EXPECT_FALSE(link.ready(o.id));
  EXPECT_FALSE(link.broken());
}

// How the server answers the introduction: `taken`, or the link breaks.
struct AuthCase {
  const char* name;
  Tags answer;  // without the command and tag
  std::uint32_t command;
  bool taken;
};

class PeakLinkAuth : public PeakLinkTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(PeakLinkAuth, TakenOrBroken) {
  const AuthCase& c = GetParam();
  const Opened o = open();  // streams may be opened before the answer
  Tags answer = Tags().u32(c.command).u32(authTag);
  answer.bytes.insert(answer.bytes.end(), c.answer.bytes.begin(), c.answer.bytes.end());
  server.send(control(answer));
  link.read();
  EXPECT_EQ(link.accepted(), c.taken);
  EXPECT_EQ(link.broken(), !c.taken);
  if (c.taken) {
    server.send(control(createReply(o.tag, 3)));
    link.read();
    EXPECT_EQ(heard.take(), Events{ready(o.id)});
    return;
  }
  EXPECT_EQ(heard.take(), Events{failed(o.id)});
  EXPECT_NE(link.why(), "");
  EXPECT_EQ(link.fd(), -1);
  EXPECT_TRUE(server.hungUpOn());
  EXPECT_EQ(link.open("vsink.monitor", channelMap(2), 50, false, PA_INVALID_INDEX), 0u);
  link.read();
  EXPECT_EQ(heard.take(), Events{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkAuth,
    ::testing::Values(AuthCase{"Refused", Tags().u32(PA_ERR_ACCESS), kError, false},
                      AuthCase{"Version21", Tags().u32(21), kReply, false},
                      AuthCase{"Version22", Tags().u32(22), kReply, true},
                      AuthCase{"Version35WithSharedMemoryFlags", Tags().u32(35 | 0xc0000000u),
                               kReply, true},
                      AuthCase{"VersionNotANumber", Tags().string("35"), kReply, false},
                      AuthCase{"NoVersion", Tags(), kReply, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The body of `full` cut after `keep` bytes, framed, after the whole of it framed as a command
// the link does not know: a reader that looked past the end of the cut packet would find there
// the rest of the field it expects, and would take the packet.
Bytes cutAfterItsWhole(const Tags& full, std::size_t keep) {
  Tags primer = full;
  putBE(primer.bytes, 0);  // room past the end, for a reader that overran by a field
  for (int i = 0; i < 4; ++i) primer.bytes[1 + i] = std::uint8_t(kNoSuchCommand >> (24 - 8 * i));
  return control(primer) + framed(kControl, Bytes(full.bytes.begin(), full.bytes.begin() + keep));
}
std::size_t offsetOf(const Tags& t, std::string_view s) {
  return std::size_t(std::search(t.bytes.begin(), t.bytes.end(), s.begin(), s.end()) -
                     t.bytes.begin());
}

// What breaks the protocol, sent while stream A is ready on channel 4 and B is being created
// with the tag given.
struct BrokenCase {
  const char* name;
  Bytes (*bytes)(std::uint32_t tag);
};

class PeakLinkBroken : public PeakLinkTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(PeakLinkBroken, EndsTheLinkAndFailsEveryStream) {
  accept();
  const std::uint32_t a = openReady(4);
  const Opened b = open();
  server.send(GetParam().bytes(b.tag));
  link.read();
  EXPECT_TRUE(link.broken());
  EXPECT_NE(link.why(), "");
  EXPECT_EQ(heard.take(), (Events{failed(a), failed(b.id)}));
  EXPECT_EQ(link.fd(), -1);
  EXPECT_TRUE(server.hungUpOn());
  EXPECT_FALSE(link.ready(a));
  link.read();
  link.close(a);
  EXPECT_EQ(link.setCorked(b.id, true), false);
  EXPECT_EQ(heard.take(), Events{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkBroken,
    ::testing::Values(
        BrokenCase{"PacketOver16MiB",
                   [](std::uint32_t) {
                     Bytes b = framed(4, {});
                     b[0] = 1, b[3] = 1;  // 16 MiB and one byte
                     return b;
                   }},
        BrokenCase{"CommandOver64KiB",
                   [](std::uint32_t) {
                     Bytes b = framed(kControl, {});
                     b[1] = 1, b[3] = 1;  // 64 KiB and one byte
                     return b;
                   }},
        BrokenCase{"ValuesInSharedMemory",
                   [](std::uint32_t) { return framed(4, Bytes(16, 0), kShmData); }},
        BrokenCase{"CommandWithoutItsNumber",
                   [](std::uint32_t) {
                     return framed(kControl, {'L', 0, 0});
                   }},
        BrokenCase{"EmptyCommand", [](std::uint32_t) { return framed(kControl, {}); }},
        BrokenCase{"ReplyCutInItsSampleSpec",
                   [](std::uint32_t tag) {
                     // Six numbers, then the sample spec's tag, format and channels.
                     return cutAfterItsWhole(createReply(tag, 6), 6 * 5 + 3);
                   }},
        BrokenCase{"ReplyCutBeforeItsSuspension",
                   [](std::uint32_t tag) {
                     const Tags reply = createReply(tag, 6);
                     return cutAfterItsWhole(reply, offsetOf(reply, "vsink.monitor") + 14);
                   }},
        BrokenCase{"ReplyWithItsSourceNameUnterminated",
                   [](std::uint32_t tag) {
                     const Tags reply = createReply(tag, 6);
                     return cutAfterItsWhole(reply, offsetOf(reply, "vsink.monitor") + 13);
                   }},
        BrokenCase{"ReplyWithItsChannelTaggedAsText",
                   [](std::uint32_t tag) {
                     Tags reply = createReply(tag, 6);
                     reply.bytes[10] = 't';
                     return control(reply);
                   }},
        BrokenCase{"ReplyWithItsSuspensionNoBoolean",
                   [](std::uint32_t tag) {
                     Tags reply = createReply(tag, 6);
                     reply.bytes[offsetOf(reply, "vsink.monitor") + 14] = 'L';
                     return control(reply);
                   }},
        BrokenCase{"ReplyWith33Channels",
                   [](std::uint32_t tag) { return control(createReply(tag, 6, false, 33)); }},
        BrokenCase{"ReplyGivingAnotherStreamsChannel",
                   [](std::uint32_t tag) { return control(createReply(tag, 4)); }},
        BrokenCase{"NewsCutBeforeItsState",
                   [](std::uint32_t) {
                     const Tags full = news(kRecordStreamSuspended, 4).boolean(true);
                     return cutAfterItsWhole(full, full.bytes.size() - 1);
                   }},
        BrokenCase{"NewsOfAMoveWithItsSourceUnterminated",
                   [](std::uint32_t) {
                     const Tags full = news(kRecordStreamMoved, 4).string("other").boolean(true);
                     return cutAfterItsWhole(full, full.bytes.size() - 2);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The server hangs up after this many bytes of a packet.
class PeakLinkHangUp : public PeakLinkTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PeakLinkHangUp, FailsEveryStream) {
  accept();
  const std::uint32_t a = openReady(4);
  const Opened b = open();
  const Bytes packet = data(4, {0.5f, 0.5f});
  server.send(packet.data(), GetParam());
  server.hangUp();
  link.read();
  if (!link.broken()) {
    // A read that took in bytes may see the end only at the next one; the socket stays
    // readable, so a loop that waits on it reads again at once.
    pollfd p{link.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    link.read();
  }
  EXPECT_TRUE(link.broken());
  EXPECT_NE(link.why(), "");
  EXPECT_EQ(heard.take(), (Events{failed(a), failed(b.id)}));
  EXPECT_EQ(link.fd(), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeakLinkHangUp,
                         ::testing::Values(0, 7, PeakLink::kHeaderBytes + 3));

TEST_F(PeakLinkTest, ReadingAllocatesNothingOnceTheStreamsAreSetUp) {
  accept();
  const std::uint32_t a = openReady(4);
  const std::uint32_t b = openReady(5);
  link.setCorked(b, true);
  server.nextCommand();
  // A round of what a server sends to a meter, cut in the middle of a sample.
  const Bytes round = data(4, {0.25f, -0.5f}) + data(5, {0.125f, 0.0f}) +
                      control(news(kRecordStreamSuspended, 4).boolean(false)) +
                      control(news(kRecordBufferAttrChanged, 5).u32(1 << 20).u32(8).usec(20000)) +
                      control(Tags().u32(kReply).u32(99)) + data(6, {1.0f});
  const std::size_t cut = PeakLink::kHeaderBytes + 6;
  server.send(round);
  link.read();
  heard.take();
  constexpr int kRounds = 300;
  const std::uint64_t before = testing_support::allocationCount();
  for (int i = 0; i < kRounds; ++i) {
    server.send(round.data(), cut);
    link.read();
    server.send(round.data() + cut, round.size() - cut);
    link.read();
  }
  const std::uint64_t allocations = testing_support::allocationCount() - before;
  EXPECT_EQ(allocations, 0u);
  ASSERT_EQ(heard.events.size(), 3u * kRounds);
  EXPECT_EQ(heard.events[0], values(a, 0.5f));
  EXPECT_EQ(heard.events.back(), suspended(a, false));
}

// The server's side of a ring: a shared-memory segment of the test's own, the ring's block at
// an offset inside it, and the semaphores' eventfds.
struct RingLayout {
  int capacity = 100;
  int toServer = 48, toClient = 148;  // where the server puts its two ways
  std::uint32_t offset = 4096 + 64;   // of the block in the segment
  std::uint32_t length = 0;           // of the block; 0: just the header and both ways
  std::uint32_t segmentBytes = 0;     // 0: the block's end
};

class FakeRing {
 public:
  using Layout = RingLayout;
  explicit FakeRing(Layout layout = {}) : layout_(layout) {
    if (layout_.length == 0) layout_.length = 48 + 2 * std::uint32_t(std::max(layout_.capacity, 0));
    if (layout_.segmentBytes == 0) layout_.segmentBytes = layout_.offset + layout_.length;
    std::random_device random;
    for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
      id_ = random();
      name_ = kSegments + std::to_string(id_);
      fd_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd_ < 0 || ::ftruncate(fd_, layout_.segmentBytes) != 0) return;
    void* map = ::mmap(nullptr, layout_.segmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) return;
    map_ = static_cast<std::uint8_t*>(map);
    block_ = map_ + layout_.offset;
    serverSem_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    clientSem_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (layout_.offset + 48 > layout_.segmentBytes) return;  // a block past the segment's end
    // Copied in, as the block may be placed where no int can be.
    const int header[] = {layout_.capacity, layout_.toServer, layout_.toClient};
    std::memcpy(block_ + kCapacity * sizeof(int), header, sizeof header);
  }
  ~FakeRing() {
    if (map_) ::munmap(map_, layout_.segmentBytes);
    if (fd_ >= 0) ::close(fd_), ::shm_unlink(name_.c_str());
    for (int fd : {serverSem_, clientSem_})
      if (fd >= 0) ::close(fd);
  }
  FakeRing(const FakeRing&) = delete;
  FakeRing& operator=(const FakeRing&) = delete;

  bool made() const { return map_ && serverSem_ >= 0 && clientSem_ >= 0; }
  // The announcement, with the semaphores (the server's first), and where the ring lies.
  Bytes announcement(std::uint32_t tag) const { return control(Tags().u32(kEnableRing).u32(tag)); }
  std::vector<int> semaphores() const { return {serverSem_, clientSem_}; }
  Bytes whereItLies(std::uint32_t block, std::uint32_t channel = 0) const {
    Bytes info;
    for (std::uint32_t v : {block, id_, layout_.offset, layout_.length}) putBE(info, v);
    return framed(channel, info, kShmData | kShmWritable);
  }
  std::uint32_t id() const { return id_; }

  // What the server writes: as much as there is room for, at its write index, the count raised,
  // then the client's semaphore posted as the server posts it. Returns what it wrote.
  std::size_t write(const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
      const int count = shared(kToClientCount).load();
      const std::size_t room = std::min<std::size_t>(std::size_t(layout_.capacity - writeIndex_),
                                                     std::size_t(layout_.capacity - count));
      const std::size_t k = std::min(room, b.size() - done);
      if (k == 0) break;
      std::memcpy(block_ + layout_.toClient + writeIndex_, b.data() + done, k);
      shared(kToClientCount).fetch_add(int(k));
      writeIndex_ = (writeIndex_ + int(k)) % layout_.capacity;
      done += k;
    }
    int unsignalled = 0;
    if (shared(kClientSignalled).compare_exchange_strong(unsignalled, 1) &&
        shared(kClientWaiting).load() > 0) {
      shared(kClientInPipe).fetch_add(1);
      const std::uint64_t one = 1;
      EXPECT_EQ(::write(clientSem_, &one, sizeof one), 8);
    }
    return done;
  }
  int count() { return shared(kToClientCount).load(); }
  void setCount(int c) { shared(kToClientCount).store(c); }
  void setServerWaiting(bool w) { shared(kServerWaiting).store(w ? 1 : 0); }
  // Whether the client posted the server's semaphore since the last look; the count is taken.
  bool serverPosted() {
    std::uint64_t posted = 0;
    if (::read(serverSem_, &posted, sizeof posted) != sizeof posted) return false;
    shared(kServerInPipe).fetch_sub(int(posted));
    return posted > 0;
  }
  // Whether the client's eventfd is readable: a wait on it would end.
  bool clientWoken() const {
    pollfd p{clientSem_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  int clientWaiting() { return shared(kClientWaiting).load(); }

 private:
  // The header's ints, written out here on their own, as the protocol's numbers are above.
  enum : std::size_t {
    kToServerCount,
    kToClientCount,
    kServerWaiting,
    kServerSignalled,
    kServerInPipe,
    kClientWaiting,
    kClientSignalled,
    kClientInPipe,
    kCapacity,
    kToServerOffset,
    kToClientOffset,
  };
  int& word(std::size_t i) { return reinterpret_cast<int*>(block_)[i]; }
  std::atomic_ref<int> shared(std::size_t i) { return std::atomic_ref<int>(word(i)); }

  Layout layout_;
  std::uint32_t id_ = 0;
  std::string name_;
  int fd_ = -1, serverSem_ = -1, clientSem_ = -1;
  std::uint8_t* map_ = nullptr;
  std::uint8_t* block_ = nullptr;
  int writeIndex_ = 0;
};

class PeakLinkRing : public PeakLinkTest {
 protected:
  bool offersRing() const override { return true; }
  // The server takes the shared memory and announces `ring`; the link answers once it has it.
  // A stream is ready on channel 4 before.
  std::uint32_t announce(FakeRing& ring, std::uint32_t tag = 0x5eed) {
    EXPECT_TRUE(ring.made());
    accept(kShmOffered);
    const std::uint32_t id = openReady(4);
    server.sendWithDescriptors(ring.announcement(tag), ring.semaphores());
    server.send(ring.whereItLies(7));
    link.read();
    return id;
  }
  // announce(), and the link's answer taken.
  std::uint32_t announceTaken(FakeRing& ring) {
    const std::uint32_t id = announce(ring);
    const Bytes answer = server.nextCommand();
    Reader r(answer);
    EXPECT_EQ(r.u32(), kEnableRing);
    EXPECT_EQ(r.u32(), 0x5eedu);
    EXPECT_TRUE(r.atEnd());
    return id;
  }
  // announceTaken(), and the server's first bytes on the ring read.
  std::uint32_t onTheRing(FakeRing& ring) {
    const std::uint32_t id = announceTaken(ring);
    ring.write(data(4, {0.5f}));
    link.read();
    EXPECT_TRUE(link.onRing());
    EXPECT_EQ(heard.take(), Events{values(id, 0.5f)});
    return id;
  }
};

TEST_F(PeakLinkRing, OffersSharedMemoryToAServerOfItsUserAndNoMemfd) {
  Reader r(auth->body);
  r.u32();
  r.u32();
  EXPECT_EQ(r.u32(), 35u | kShmOffered);
}

TEST_F(PeakLinkRing, MovesOntoTheRingAfterWhatTheSocketHeldAndReadsItToTheEnd) {
  FakeRing ring;
  const std::uint32_t id = announceTaken(ring);
  EXPECT_FALSE(link.onRing());
  EXPECT_GE(link.wakeFd(), 0);
  // What the server sent on the socket before it moved comes first, also when the ring is
  // read in the same call.
  server.send(data(4, {0.25f}));
  ring.write(data(4, {0.5f}));
  link.read();
  EXPECT_EQ(heard.take(), (Events{values(id, 0.25f), values(id, 0.5f)}));
  EXPECT_TRUE(link.onRing());
  // A ring of 100 bytes, packets of 24 and 31: every packet after the fourth crosses its end
  // somewhere else, header or sample.
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const float peak = float(i) / 64;
    const Bytes round =
        data(4, {peak, -peak / 2}) + control(news(kRecordStreamSuspended, 4).boolean(i % 2 == 0));
    ASSERT_EQ(ring.write(round), round.size());
    link.read();
    ASSERT_EQ(heard.take(), (Events{values(id, peak), suspended(id, i % 2 == 0)}));
    EXPECT_EQ(ring.count(), 0);
  }
  // What is more than the ring holds comes in the reads that follow, each as it has room.
  const Bytes many = data(4, {0.125f}) + data(4, {0.25f}) + data(4, {0.375f}) + data(4, {1.0f}) +
                     data(4, {0.0625f});
  std::size_t sent = ring.write(many);
  EXPECT_EQ(ring.count(), 100);
  ring.setServerWaiting(true);
  link.read();
  EXPECT_TRUE(ring.serverPosted()) << "the server is told that a full ring has room again";
  sent += ring.write(Bytes(many.begin() + std::ptrdiff_t(sent), many.end()));
  ASSERT_EQ(sent, many.size());
  link.read();
  EXPECT_FALSE(ring.serverPosted()) << "nor for a ring that was not full";
  EXPECT_EQ(heard.take(), (Events{values(id, 0.125f), values(id, 0.25f), values(id, 0.375f),
                                  values(id, 1.0f), values(id, 0.0625f)}));
  EXPECT_TRUE(server.quiet());
  EXPECT_FALSE(link.broken());
}

TEST_F(PeakLinkRing, OnTheRingTheSocketIsReadEveryFewPollsForItsEnd) {
  FakeRing ring;
  const std::uint32_t id = onTheRing(ring);
  server.hangUp();
  unsigned reads = 0;
  while (!link.broken() && reads < 2 * PeakLink::kSocketEvery) link.read(), ++reads;
  EXPECT_TRUE(link.broken());
  EXPECT_LE(reads, PeakLink::kSocketEvery);
  EXPECT_EQ(heard.take(), Events{failed(id)});
  EXPECT_EQ(link.wakeFd(), -1);
  EXPECT_EQ(ring.clientWaiting(), 0) << "the ring is let go";
}

TEST_F(PeakLinkRing, AReadThatWasToldTheSocketIsReadyReadsItAtOnce) {
  FakeRing ring;
  const std::uint32_t id = onTheRing(ring);
  server.hangUp();
  link.read(true);
  EXPECT_TRUE(link.broken());
  EXPECT_EQ(heard.take(), Events{failed(id)});
}

// The server writes to the eventfd only for a client that waits and has taken the signal back:
// a link that polls costs it no system call.
TEST_F(PeakLinkRing, RingsTheWaitOnlyAfterPrepareWait) {
  FakeRing ring;
  const std::uint32_t id = announceTaken(ring);
  ring.write(data(4, {0.5f}));  // the first write signals
  link.read();
  EXPECT_FALSE(ring.clientWoken()) << "the read took the wakeup in";
  ring.write(data(4, {0.25f}));
  EXPECT_FALSE(ring.clientWoken()) << "a signalled semaphore is not posted again";
  EXPECT_TRUE(link.prepareWait()) << "a value waits";
  link.read();
  EXPECT_FALSE(link.prepareWait());
  ring.write(data(4, {0.125f}));
  EXPECT_TRUE(ring.clientWoken());
  link.read();
  EXPECT_FALSE(ring.clientWoken());
  EXPECT_EQ(heard.take(), (Events{values(id, 0.5f), values(id, 0.25f), values(id, 0.125f)}));
}

// A ring that is not one, or cannot be reached: the link does not answer, and the server goes
// on writing on the socket, which the link goes on reading.
struct BadRingCase {
  const char* name;
  FakeRing::Layout layout;
  bool unknownSegment = false;
  bool headerThere = true;  // where the test can look at it
};

class PeakLinkBadRing : public PeakLinkRing, public ::testing::WithParamInterface<BadRingCase> {};

TEST_P(PeakLinkBadRing, IsLeftAndTheSocketKept) {
  FakeRing ring(GetParam().layout);
  FakeRing other;
  accept(kShmOffered);
  const std::uint32_t id = openReady(4);
  server.sendWithDescriptors(ring.announcement(9), ring.semaphores());
  Bytes where = ring.whereItLies(7);
  if (GetParam().unknownSegment) std::memset(where.data() + PeakLink::kHeaderBytes + 4, 0xff, 4);
  server.send(where);
  link.read();
  EXPECT_TRUE(server.quiet()) << "no answer";
  EXPECT_EQ(link.wakeFd(), -1);
  if (GetParam().headerThere) {
    EXPECT_EQ(ring.clientWaiting(), 0) << "the ring is left as it was";
  }
  server.send(data(4, {0.5f}));
  link.read();
  EXPECT_EQ(heard.take(), Events{values(id, 0.5f)});
  EXPECT_FALSE(link.onRing());
  EXPECT_FALSE(link.broken());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkBadRing,
    ::testing::Values(
        BadRingCase{"NoSuchSegment", {}, true},
        BadRingCase{"NoCapacity", {.capacity = 0, .toServer = 48, .toClient = 48, .length = 96}},
        BadRingCase{"NegativeCapacity", {.capacity = -8, .length = 256}},
        BadRingCase{"WaysPastTheBlock", {.capacity = 100, .length = 200}},
        BadRingCase{"WaysOverlapping", {.capacity = 100, .toServer = 48, .toClient = 100}},
        BadRingCase{"WayInTheHeader", {.capacity = 100, .toServer = 8, .toClient = 148}},
        BadRingCase{"BlockPastTheSegment", {.segmentBytes = 4096}, false, false},
        BadRingCase{"BlockOffsetUnaligned", {.offset = 4097}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What ends a link that has its ring.
struct RingBrokenCase {
  const char* name;
  void (*act)(FakeServer& server, FakeRing& ring);
  bool sharedValues = false;
};

class PeakLinkRingBroken : public PeakLinkRing,
                           public ::testing::WithParamInterface<RingBrokenCase> {};

TEST_P(PeakLinkRingBroken, EndsTheLink) {
  FakeRing ring;
  const std::uint32_t id = onTheRing(ring);
  GetParam().act(server, ring);
  link.read(true);
  EXPECT_TRUE(link.broken());
  EXPECT_NE(link.why(), "");
  EXPECT_EQ(link.sentSharedValues(), GetParam().sharedValues);
  EXPECT_EQ(heard.take(), Events{failed(id)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakLinkRingBroken,
    ::testing::Values(
        RingBrokenCase{"CountOverItsCapacity", [](FakeServer&, FakeRing& r) { r.setCount(101); }},
        RingBrokenCase{"CountBelowNothing", [](FakeServer&, FakeRing& r) { r.setCount(-1); }},
        RingBrokenCase{"ValuesInSharedMemory",
                       [](FakeServer&, FakeRing& r) { r.write(framed(4, Bytes(16, 0), kShmData)); },
                       true},
        RingBrokenCase{"ItsBlockTakenBack",
                       [](FakeServer&, FakeRing& r) {
                         Bytes revoke;
                         for (std::uint32_t v : {0u, kControl, 7u, 0u, kShmRevoke})
                           putBE(revoke, v);
                         r.write(revoke);
                       }},
        RingBrokenCase{"AnotherRing",
                       [](FakeServer& s, FakeRing& r) {
                         s.sendWithDescriptors(r.announcement(10), r.semaphores());
                       }},
        RingBrokenCase{"ItsEnd",
                       [](FakeServer&, FakeRing& r) {
                         r.write(control(Tags().u32(kDisableRing).u32(kNone)));
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks of its own that the server gives back or takes back are no concern of the link's.
TEST_F(PeakLinkRing, OtherBlocksGivenOrTakenBackAreLetBy) {
  FakeRing ring;
  const std::uint32_t id = announceTaken(ring);
  Bytes frames;
  for (std::uint32_t flags : {kShmRelease, kShmRevoke})
    for (std::uint32_t v : {0u, kControl, 8u, 0u, flags}) putBE(frames, v);
  ring.write(frames + data(4, {0.5f}));
  link.read();
  EXPECT_EQ(heard.take(), Events{values(id, 0.5f)});
  EXPECT_FALSE(link.broken());
}

// A server that did not take the shared memory may not announce a ring.
TEST_F(PeakLinkRing, NoRingWithoutSharedMemory) {
  FakeRing ring;
  accept();
  const std::uint32_t id = openReady(4);
  server.sendWithDescriptors(ring.announcement(9), ring.semaphores());
  link.read();
  EXPECT_TRUE(link.broken());
  EXPECT_EQ(heard.take(), Events{failed(id)});
}

// connect() to where no server listens: it fails with a reason and keeps no descriptor.
TEST(PeakLinkConnect, FailsWithAReasonAndNoDescriptorLeftOpen) {
  FakeServer server;
  ASSERT_TRUE(server.listening());
  const std::string folder = server.folder();
  std::ofstream(folder + "/file") << "not a socket";
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string(folder + "/bound").copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  for (const std::string& path :
       {folder + "/none", folder + "/" + std::string(sizeof address.sun_path, 'x'), std::string(),
        folder + "/file", folder + "/bound", folder}) {
    SCOPED_TRACE(path);
    Heard heard;
    PeakLink link(heard);
    const auto open = descriptors();
    std::string error;
    EXPECT_FALSE(link.connect(path, "peak test", error));
    EXPECT_NE(error, "");
    EXPECT_EQ(link.fd(), -1);
    EXPECT_EQ(descriptors(), open);
    EXPECT_EQ(link.open("vsink.monitor", channelMap(2), 50, false, kNone), 0u);
    link.read();
    EXPECT_EQ(heard.events, Events{});
  }
  ::close(silent);
}

}  // namespace
