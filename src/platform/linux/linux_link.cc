// The caller's line on Linux: the standard streams the board handed over
// (socket, pty or pipes), a descriptor a DOOR32.SYS names (a telnet socket
// or a serial line), or a serial device the door opens itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/monotonic.h"
#include "platform/linux/telnet.h"

namespace wishlizt {

namespace {

enum class LinkMode {
  Inactive,  // local mode: nothing to send to, nobody to lose
  Streams,   // the board's descriptors
  Device,    // a serial device we opened ourselves
  Failed,    // a port that names no usable device: reads as a dead line
};

bool isSocket(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return isSocket(fd) && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

bool isNullDevice(int fd) {
  struct stat st{}, null{};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// The slave and master sides of Unix 98 ptys, and the old BSD ones.
bool isPty(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return (m >= 128 && m <= 143) || m == 2 || m == 3 || (m == 5 && minor(st.st_rdev) == 2);
}

// A description of the caller's line of our own, so its writes can fail
// with EAGAIN instead of blocking, without changing the board's. Only for a
// terminal or a pipe: a file opened again would be written from its start,
// and a socket's sends are told not to wait. -1 where that cannot be had.
int ownWriteDescriptor(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  if (!sameOpenFile(own, fd)) {
    ::close(own);
    return -1;
  }
  return own;
}

bool openFor(int fd, bool reading) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == (reading ? O_RDONLY : O_WRONLY);
}

// Raw, 8-bit clean; speed and modem control left as found.
void makeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | IMAXBEL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// While output flows, the line is looked at once in this many pieces, and
// (sending what waits) at least once in a step of the coarse clock: a
// display costs a system call per kilobyte rather than per piece, and a key
// acts within a few tenths of a millisecond at full speed, a few
// milliseconds at the most.
constexpr unsigned kQueuesPerLook = 1024;
// Output waiting beyond this goes out at once.
constexpr size_t kPendingLimit = 8192;
// At the end of a call, what is still held goes while the line takes it;
// a line that takes nothing for this long gets no more.
constexpr int64_t kEndDrainNs = 1000000000;

speed_t speedConstant(int32_t speed) {
  switch (speed) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

// Open and not the null device: something (a caller, a file, another
// program) is on the descriptor.
bool carriesSomething(int fd) { return fcntl(fd, F_GETFL) >= 0 && !isNullDevice(fd); }

}  // namespace

// A terminal that is no pty is a serial line, where 4 KiB can take
// seconds to go.
bool gathersOutput(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  return !S_ISCHR(st.st_mode) || isPty(st) || !isatty(fd);
}

// Output held for the line: appended to at every piece, taken from the
// front as the line takes it.
class HeldOutput {
 public:
  size_t size() const { return end_ - from_; }
  bool empty() const { return end_ == from_; }
  const char* data() const { return buf_.get() + from_; }
  // Every byte ever appended: less size(), what the line has taken.
  uint64_t appended() const { return appended_; }
  void append(std::string_view bytes) {
    if (bytes.size() > cap_ - end_) makeRoom(bytes.size());
    std::memcpy(buf_.get() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    appended_ += bytes.size();
  }
  // Takes back the last `n` bytes appended, none of them written yet.
  void dropBack(size_t n) {
    end_ -= n;
    appended_ -= n;
    if (from_ == end_) from_ = end_ = 0;
  }
  void consume(size_t n) {
    from_ += n;
    if (from_ == end_) from_ = end_ = 0;
  }
  void clear() { from_ = end_ = 0; }

 private:
  void makeRoom(size_t more) {
    const size_t held = size();
    if (held + more <= cap_) {
      std::memmove(buf_.get(), data(), held);
    } else {
      const size_t cap = std::max({cap_ * 2, held + more, size_t{8192}});
      std::unique_ptr<char[]> bigger(new char[cap]);
      if (held > 0) std::memcpy(bigger.get(), data(), held);
      buf_ = std::move(bigger);
      cap_ = cap;
    }
    from_ = 0;
    end_ = held;
  }
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0, from_ = 0, end_ = 0;
  uint64_t appended_ = 0;
};

struct LinuxLink::Impl {
  Impl(int inFd, int outFd)
      : streamIn(inFd), streamOut(outFd), streamsAbsent(!carriesSomething(inFd) && !carriesSomething(outFd)) {}
  int streamIn, streamOut;  // given at construction
  bool streamsAbsent;

  LinkMode mode = LinkMode::Inactive;
  int in = -1, out = -1;
  bool inSocket = false, outSocket = false;
  bool modemLines = false;  // TIOCMGET answers: carrier and DTR are real lines
  bool gather = false;      // output may wait for more (see gathersOutput)
  int writeFd = -1;         // where output is written: `out`, or a description of our own
  bool ownWrite = false;    // writeFd is ours to close
  bool writeNonBlocking = false;
  bool gone = false;  // end of input, hang-up, failed write or our own hang-up
  int deviceFd = -1;

  int adopted = -1;  // the descriptor a DOOR32.SYS named, kept across opens
  bool adoptedTelnet = false;
  bool telnet = false;  // the line in use speaks telnet
  TelnetSession session;

  struct SavedTermios {
    int fd;
    termios t;
  };
  std::vector<SavedTermios> saved;

  size_t head = 0, tail = 0;  // of buf, below

  // Output taken and not yet on the line: held while
  // more was coming, or because the line had no room.
  HeldOutput pending;
  int64_t lastQueueNs = INT64_MIN / 2;
  uint64_t queueReading = 0;
  // The last look at the line, and whether output was taken since: only
  // then may a look be skipped.
  int64_t lookNs = INT64_MIN / 2;
  unsigned queuesSinceLook = 0;
  bool stepped = false, lookDue = false;  // as the last output found them
  bool lookedMidFlow = false;
  bool sentSinceLook = false;
  bool carrierDownSeen = false;  // what the last look at the modem lines found
  // The line refused part of what is held: until it takes the rest, the
  // door holds no more of its own (see full) and looks at the line next.
  bool refused = false;
  // Pieces the line took at once since it last refused any: output sent
  // on its own waits for more only on a line that has kept up for a look's
  // worth (a gathered call writes at once, and takes back what is left).
  unsigned takenSinceRefusal = kQueuesPerLook;
  // Where each escaped piece of a gathered call ends, from its start, and
  // the clock reading the call's pieces share.
  std::vector<uint64_t> pieceEnds;
  int64_t gatherNs = 0;

  bool live() const { return (mode == LinkMode::Streams || mode == LinkMode::Device) && !gone; }

  // Received bytes, at the end of the state: output asks the fields above
  // after every piece, and they share their cache lines.
  std::array<uint8_t, 4096> buf{};

  size_t held() const { return pending.size(); }
  bool full() const { return held() >= kLineFullBytes || (refused && held() > 0); }
  bool keepingUp() const { return takenSinceRefusal >= kQueuesPerLook; }

  // Output on its own goes out at once; output that follows other output
  // closely waits for the next look, a flush or a full buffer. Nothing here
  // waits for room: what the line cannot take stays held.
  // The time is the reading the door's tick count took for the piece
  // before, where there is one.
  void queue(std::string_view bytes) { queueAt(bytes, clockNanosSince(queueReading)); }

  // Output follows other output when no look at the line came between and
  // less than a step of the coarse clock passed.
  void queueAt(std::string_view bytes, int64_t now) {
    if (!live() || bytes.empty()) return;
    const bool flowing = noteQueued(now);
    pending.append(bytes);
    if (!flowing || held() >= kPendingLimit) writeHeld();
  }

  // As noteQueued for `count` pieces gathered at one call, where the line
  // has kept up and no step of the coarse clock has passed since the look.
  void noteQueuedMany(int64_t now, size_t count) {
    sentSinceLook = true;
    lastQueueNs = now;
    stepped = false;
    queuesSinceLook += static_cast<unsigned>(count);
    lookDue = queuesSinceLook >= kQueuesPerLook;
  }

  // Answers whether output queued now may wait for more.
  bool noteQueued(int64_t now) {
    const bool flowing =
        gather && keepingUp() && (sentSinceLook || lookedMidFlow) && now - lastQueueNs < coarseStepNs();
    sentSinceLook = true;
    lastQueueNs = now;
    // Whether the next look goes to the line, decided here once rather
    // than at each of the two looks a piece's key check makes.
    stepped = now - lookNs >= coarseStepNs();
    lookDue = ++queuesSinceLook >= kQueuesPerLook || stepped;
    if (!keepingUp()) ++takenSinceRefusal;
    return flowing;
  }

  // As much of what is held as the line takes now.
  void writeHeld() {
    while (held() > 0 && live()) {
      const char* p = pending.data();
      size_t left = held();
      ssize_t n;
      if (outSocket) {
        n = send(writeFd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      } else {
        if (!writeNonBlocking) {
          // The board's own description may block: write only once the line
          // says it has room, and no more than a terminal surely takes then.
          pollfd pf{writeFd, POLLOUT, 0};
          if (poll(&pf, 1, 0) <= 0) break;
          if (pf.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            gone = true;
            break;
          }
          left = std::min<size_t>(left, 256);
        }
        n = ::write(writeFd, p, left);
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        gone = true;  // EPIPE, EIO, ECONNRESET and the like: the caller is gone
        break;
      }
      if (n == 0) break;
      pending.consume(static_cast<size_t>(n));
    }
    if (!live()) pending.clear();
    refused = held() > 0;
    if (refused) {
      takenSinceRefusal = 0;
      lookDue = true;
    }
  }

  // At the end of a call: what is held goes while the line takes it, up to
  // kEndDrainNs without progress or a hang-up signal; the rest is dropped.
  void drainHeld() {
    int64_t lastProgress = monotonicNanos();
    while (live() && !hangupSignalled()) {
      const size_t before = held();
      writeHeld();
      if (held() == 0) break;
      const int64_t now = monotonicNanos();
      if (held() < before) lastProgress = now;
      const int64_t left = kEndDrainNs - (now - lastProgress);
      if (left <= 0) break;
      pollfd pf{writeFd, POLLOUT, 0};
      const int r = poll(&pf, 1, static_cast<int>(std::max<int64_t>(1, left / 1000000)));
      if (r < 0 && errno != EINTR) break;
      if (r > 0 && (pf.revents & (POLLHUP | POLLERR | POLLNVAL))) gone = true;
    }
    pending.clear();
  }

  // Whether the descriptor is to be asked now, and if so what waits goes
  // out first; a look is skipped only while output flows and the last one
  // is fresh.
  bool look() {
    if (sentSinceLook && !lookDue) return false;
    // A look that the count of pieces called for comes in the middle of a
    // display: it leaves the output gathering, and what is held goes with
    // the rest. Any other look sends it first.
    const bool midFlow = !stepped && (sentSinceLook || lookedMidFlow);
    if (!midFlow) writeHeld();
    lookedMidFlow = midFlow;
    lookNs = lastQueueNs;
    queuesSinceLook = 0;
    sentSinceLook = stepped = lookDue = false;
    return true;
  }

  void setUpWrites() {
    gather = gathersOutput(out);
    writeFd = out;
    ownWrite = false;
    writeNonBlocking = outSocket || (fcntl(out, F_GETFL) & O_NONBLOCK) != 0;
    if (writeNonBlocking) return;
    if (const int own = ownWriteDescriptor(out); own >= 0) {
      writeFd = own;
      ownWrite = true;
      writeNonBlocking = true;
    }
  }

  void closeOwnWrite() {
    if (ownWrite) ::close(writeFd);
    ownWrite = false;
    writeFd = -1;
  }

  void saveAndSet(int fd, const termios& found, const termios& wanted) {
    if (tcsetattr(fd, TCSANOW, &wanted) == 0) saved.push_back({fd, found});
  }

  void restoreTermios() {
    for (const SavedTermios& s : saved) tcsetattr(s.fd, TCSANOW, &s.t);
    saved.clear();
  }

  bool modemCarrierDown() const {
    int lines = 0;
    if (ioctl(in, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CAR) == 0;
  }

  // One chunk from the descriptor, without waiting. On telnet only the
  // caller's own bytes are kept, and the client's questions are answered.
  void fill() {
    // A line with no room takes no more input: a caller who sends without
    // reading must not make the door hold ever more answers.
    if (full()) return;
    // An idle pass costs one system call where it can: a socket is read
    // without waiting and a device we opened never blocks, but a read on the
    // board's pty or pipe would wait, so that is asked first.
    ssize_t n;
    if (inSocket) {
      n = recv(in, buf.data(), buf.size(), MSG_DONTWAIT);
    } else {
      if (mode != LinkMode::Device) {
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        if (p.revents & POLLNVAL) {
          gone = true;
          return;
        }
      }
      n = ::read(in, buf.data(), buf.size());
    }
    if (n > 0) {
      head = 0;
      tail = static_cast<size_t>(n);
      if (telnet) decodeTelnet();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      gone = true;
    }
  }

  void decodeTelnet() {
    std::string data, replies;
    telnetReceive(session, std::string_view(reinterpret_cast<const char*>(buf.data()), tail), data, replies);
    // Decoding never lengthens the stream, so the data fits where it came from.
    std::copy(data.begin(), data.end(), buf.begin());
    tail = data.size();
    // After what the door sent before: a reply never splits its output.
    pending.append(replies);
    writeHeld();
  }

  // Hangs up from our side: the caller's end sees the stream end.
  void endCall() {
    drainHeld();
    closeOwnWrite();
    restoreTermios();
    if (isSocket(in)) shutdown(in, SHUT_RDWR);
    if (out != in && isSocket(out)) shutdown(out, SHUT_RDWR);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      // Standard error often shares the caller's pty; it must let go too.
      const bool errShared = in != STDERR_FILENO && out != STDERR_FILENO &&
                             (sameOpenFile(STDERR_FILENO, in) || sameOpenFile(STDERR_FILENO, out)) &&
                             !isSocket(STDERR_FILENO);
      if (!isSocket(in)) dup2(null, in);
      if (!isSocket(out)) dup2(null, out);
      if (errShared) dup2(null, STDERR_FILENO);
      ::close(null);
    }
    gone = true;
  }
};

LinuxLink::LinuxLink(int inputFd, int outputFd) : impl_(std::make_unique<Impl>(inputFd, outputFd)) {}

LinuxLink::~LinuxLink() { close(); }

void LinuxLink::open(const LineSettings& line) {
  close();
  Impl& s = *impl_;
  if (line.kind == LineKind::None) return;
  if (line.kind == LineKind::Device) {
    openDevice(line);
    return;
  }
  const int in = s.adopted >= 0 ? s.adopted : s.streamIn;
  const int out = s.adopted >= 0 ? s.adopted : s.streamOut;
  if (!openFor(in, true) || !openFor(out, false)) {
    s.mode = LinkMode::Failed;
    return;
  }
  s.mode = LinkMode::Streams;
  s.in = in;
  s.out = out;
  s.inSocket = isSocket(s.in);
  s.outSocket = isSocket(s.out);
  termios t{};
  if (isatty(s.in) && tcgetattr(s.in, &t) == 0) {
    termios raw = t;
    makeRaw(raw);
    s.saveAndSet(s.in, t, raw);
    int lines = 0;
    s.modemLines = ioctl(s.in, TIOCMGET, &lines) == 0;
  }
  s.setUpWrites();
  if (!sameOpenFile(s.in, s.out) && isatty(s.out) && tcgetattr(s.out, &t) == 0) {
    termios raw = t;
    makeRaw(raw);
    s.saveAndSet(s.out, t, raw);
  }
  if (s.adopted >= 0 && s.adoptedTelnet) {
    s.telnet = true;
    s.session = TelnetSession{};
    s.queue(telnetOpen(s.session));
  }
}

std::string LinuxLink::adoptHandle(int32_t commType, int32_t handle) {
  Impl& s = *impl_;
  s.adopted = -1;
  s.adoptedTelnet = false;
  // Linux boards write comm type 0 for a caller on the standard streams.
  if (commType == 0) return {};
  const std::string named = "handle " + std::to_string(handle);
  if (commType != 1 && commType != 2) return "comm type " + std::to_string(commType) + " is neither serial nor telnet";
  if (handle < 0 || fcntl(handle, F_GETFD) < 0) return named + " is not an open descriptor";
  if (commType == 2) {
    if (!isStreamSocket(handle)) return named + " is not a stream socket";
    s.adoptedTelnet = true;
  } else if (!openFor(handle, true) || !openFor(handle, false)) {
    return named + " is not open for reading and writing";
  } else if (isNullDevice(handle)) {
    return named + " is /dev/null";
  }
  s.adopted = handle;
  // The line is ours now: a shell the sysop starts must not hold it open.
  fcntl(handle, F_SETFD, fcntl(handle, F_GETFD) | FD_CLOEXEC);
  return {};
}

void LinuxLink::openDevice(const LineSettings& line) {
  Impl& s = *impl_;
  s.mode = LinkMode::Failed;
  if (line.device.empty()) return;
  // Non-blocking so the open does not wait for a carrier and no write can
  // stall the door; the descriptor is ours alone.
  const int fd = ::open(line.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return;
  }
  termios t = found;
  makeRaw(t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (line.flow.xonXoff) t.c_iflag |= IXON | IXOFF;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (line.flow.rtsCts) t.c_cflag |= CRTSCTS;
  if (const speed_t code = speedConstant(line.speed); code != B0) {
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    ::close(fd);
    return;
  }
  // Restoring must not bring back a hang-up on close: the caller stays
  // online when the door returns to the board.
  found.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  s.saved.push_back({fd, found});
  s.mode = LinkMode::Device;
  s.deviceFd = s.in = s.out = fd;
  int lines = 0;
  s.modemLines = ioctl(fd, TIOCMGET, &lines) == 0;
  s.setUpWrites();
}

namespace {

// Only a 255 changes on the wire: text without one goes as it is. Apart
// from sendString, so the path every piece takes stays short.
[[gnu::noinline]] void queueTelnet(LinuxLink::Impl& s, std::string_view bytes) {
  if (bytes.find(static_cast<char>(telnet::kIac)) != std::string_view::npos) {
    s.queue(telnetEscape(bytes));
  } else {
    s.queue(bytes);
  }
}

// Pieces go together where no key can be waiting unseen and the line
// takes writes as they come; elsewhere (a serial line, whose pieces must
// stay small, say) one at a time. A slow line gets them together too: what
// it does not take is taken back but the piece it stopped in.
size_t gatheredPieces(LinuxLink::Impl& s, size_t piece) {
  if (!s.gather || s.head < s.tail || !s.live() || piece == 0) return 1;
  // One reading of the clock for them all: the pieces up to a look are
  // copied in microseconds, far within a step of the coarse clock.
  s.gatherNs = clockNanosSince(s.queueReading);
  if (s.gatherNs - s.lookNs >= coarseStepNs()) return 1;
  const size_t toLook = kQueuesPerLook - std::min<size_t>(s.queuesSinceLook, kQueuesPerLook - 1);
  const size_t room = s.held() < kPendingLimit ? (kPendingLimit - s.held() + piece - 1) / piece : 1;
  return std::min(toLook, room);
}

// Sends `count` pieces of `bytes` together, the i-th ending at endOf(i);
// answers how many went or are held.
template <typename EndOf>
size_t sendGathered(LinuxLink::Impl& s, std::string_view bytes, size_t count, EndOf endOf) {
  const uint64_t base = s.pending.appended();
  s.noteQueuedMany(s.gatherNs, count);
  if (!s.telnet || bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos) {
    s.pending.append(bytes);
  } else {
    // Escaped piece by piece, so that where each ends is known on the line.
    s.pieceEnds.clear();
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t to = endOf(i);
      s.pending.append(telnetEscape(bytes.substr(from, to - from)));
      s.pieceEnds.push_back(s.pending.appended() - base);
      from = to;
    }
  }
  s.writeHeld();
  if (!s.refused) return count;
  // Of what the line did not take, the door keeps the piece it stopped in
  // and takes the rest back, so a key acts within a piece of the line.
  const bool escaped = s.pending.appended() - base != bytes.size();
  const auto lineEnd = [&](size_t i) -> uint64_t { return escaped ? s.pieceEnds[i] : endOf(i); };
  const uint64_t taken = s.pending.appended() - s.held() - base;
  size_t kept = 0;
  while (kept + 1 < count && lineEnd(kept) <= taken) ++kept;
  s.pending.dropBack(static_cast<size_t>(s.pending.appended() - base - lineEnd(kept)));
  return kept + 1;
}

}  // namespace

void LinuxLink::sendString(std::string_view bytes) {
  Impl& s = *impl_;
  if (s.telnet) {
    queueTelnet(s, bytes);
    return;
  }
  s.queue(bytes);
}

size_t LinuxLink::sendPieces(std::string_view text, size_t piece) {
  Impl& s = *impl_;
  const size_t count = std::min(gatheredPieces(s, piece), (text.size() + piece - 1) / std::max<size_t>(piece, 1));
  if (count <= 1) return SerialLink::sendPieces(text, piece);
  const std::string_view block = text.substr(0, count * piece);
  const size_t kept = sendGathered(s, block, count, [&](size_t i) { return std::min((i + 1) * piece, block.size()); });
  return std::min(block.size(), kept * piece);
}

size_t LinuxLink::piecesAtOnce(size_t piece) { return gatheredPieces(*impl_, piece); }

size_t LinuxLink::sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) {
  Impl& s = *impl_;
  if (ends.size() <= 1) {
    sendString(bytes);
    return ends.size();
  }
  return sendGathered(s, bytes, ends.size(), [&](size_t i) { return ends[i]; });
}

bool LinuxLink::bytesWaiting() {
  Impl& s = *impl_;
  if (s.head < s.tail) return true;
  if (!s.live() || !s.look()) return false;
  if (s.full()) return false;   // no input is taken until the line has room
  if (!s.live()) return false;  // the line went while the output went out
  s.fill();
  return s.head < s.tail;
}

uint8_t LinuxLink::readByte() {
  Impl& s = *impl_;
  return s.head < s.tail ? s.buf[s.head++] : 0;
}

bool LinuxLink::carrierLost() {
  Impl& s = *impl_;
  if (hangupSignalled()) return true;
  if (s.mode == LinkMode::Inactive) return false;
  if (s.mode == LinkMode::Failed || s.gone) return true;
  if (!s.look()) return s.modemLines && s.carrierDownSeen;
  if (s.gone) return true;  // the line went while the output went out
  if (s.modemLines) {
    s.carrierDownSeen = s.modemCarrierDown();
    return s.carrierDownSeen;
  }
  // A hang-up shows without taking any of the bytes still waiting.
  pollfd p{s.in, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) s.gone = true;
  return s.gone;
}

void LinuxLink::setDtr(bool raised) {
  Impl& s = *impl_;
  if (s.mode == LinkMode::Device || (s.mode == LinkMode::Streams && s.modemLines)) {
    // What the door sent before the hang-up goes first.
    if (!raised) s.drainHeld();
    int bits = TIOCM_DTR;
    ioctl(s.in, raised ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  if (s.mode == LinkMode::Streams && !raised && !s.gone) s.endCall();
}

void LinuxLink::purgeInput() {
  Impl& s = *impl_;
  s.head = s.tail = 0;
  if (!s.live()) return;
  if (isatty(s.in)) tcflush(s.in, TCIFLUSH);
  // A caller that keeps sending must not hold the door here.
  for (int i = 0; i < 16 && !s.gone; ++i) {
    s.fill();
    if (s.head == s.tail) break;
    s.head = s.tail = 0;
  }
}

void LinuxLink::flush() {
  Impl& s = *impl_;
  s.writeHeld();
  // The door is about to wait: the next look goes to the descriptor, and
  // the next output (an echo, say) goes out on its own.
  s.sentSinceLook = s.lookedMidFlow = false;
  s.lastQueueNs = INT64_MIN / 2;
}

void LinuxLink::close() {
  Impl& s = *impl_;
  s.drainHeld();
  // A port closes only once its output has drained: without a carrier
  // (and so perhaps without CTS) that could take the closing wait.
  if (s.deviceFd >= 0 && carrierLost()) tcflush(s.deviceFd, TCOFLUSH);
  s.restoreTermios();
  s.closeOwnWrite();
  if (s.deviceFd >= 0) ::close(s.deviceFd);
  s.deviceFd = s.in = s.out = -1;
  s.mode = LinkMode::Inactive;
  s.inSocket = s.outSocket = s.modemLines = s.gone = s.telnet = s.gather = s.writeNonBlocking = false;
  s.head = s.tail = 0;
  s.pending.clear();
  s.sentSinceLook = s.carrierDownSeen = s.lookedMidFlow = s.stepped = s.lookDue = false;
}

int LinuxLink::inputFd() const { return impl_->live() ? impl_->in : -1; }

bool LinuxLink::inputPaused() const { return impl_->full(); }

int LinuxLink::outputFd() const { return impl_->live() && impl_->held() > 0 ? impl_->writeFd : -1; }

size_t LinuxLink::outputHeld() { return impl_->held(); }

bool LinuxLink::full() { return impl_->full(); }

void LinuxLink::sendHeld() { impl_->writeHeld(); }

bool LinuxLink::watchesModemLines() const { return impl_->live() && impl_->modemLines; }

bool LinuxLink::inputBuffered() const { return impl_->head < impl_->tail; }

void LinuxLink::noteHangup() {
  if (impl_->live()) impl_->gone = true;
}

int LinuxLink::adoptedFd() const { return impl_->adopted; }

bool LinuxLink::streamsAbsent() const { return impl_->streamsAbsent; }

bool LinuxLink::streamsCarryCaller() const {
  const Impl& s = *impl_;
  if (s.adopted >= 0) return true;
  return openFor(s.streamIn, true) && openFor(s.streamOut, false) && !isNullDevice(s.streamIn) &&
         !isNullDevice(s.streamOut);
}

}  // namespace wishlizt
