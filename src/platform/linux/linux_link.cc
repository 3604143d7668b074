// The caller's line on Linux: the standard streams the board handed over
// (socket, pty or pipes), or a serial device opened by port number.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/linux/linux_platform.h"

namespace wishlizt {

namespace {

enum class LinkMode {
  Inactive,  // local mode: nothing to send to, nobody to lose
  Streams,   // the board's descriptors
  Device,    // a serial device we opened ourselves
  Failed,    // a port that names no usable device: reads as a dead line
};

bool isSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether two descriptors reach the same file (the same pty, pipe or socket).
bool sameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

}  // namespace

struct LinuxLink::Impl {
  Impl(int in, int out) : streamIn(in), streamOut(out) {}
  int streamIn, streamOut;  // given at construction

  LinkMode mode = LinkMode::Inactive;
  int in = -1, out = -1;
  bool outSocket = false;
  bool modemLines = false;  // TIOCMGET answers: carrier and DTR are real lines
  bool gone = false;        // end of input, hang-up, failed write or our own hang-up
  int deviceFd = -1;

  struct SavedTermios {
    int fd;
    termios t;
  };
  std::vector<SavedTermios> saved;

  std::array<uint8_t, 4096> buf{};
  size_t head = 0, tail = 0;

  bool live() const { return (mode == LinkMode::Streams || mode == LinkMode::Device) && !gone; }

  void saveAndSet(int fd, const termios& found, const termios& wanted) {
    if (tcsetattr(fd, TCSANOW, &wanted) == 0) saved.push_back({fd, found});
  }

  void restoreTermios() {
    for (const SavedTermios& s : saved) tcsetattr(s.fd, TCSANOW, &s.t);
    saved.clear();
  }

  // One chunk from the descriptor, without waiting.
  void fill() {
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & POLLNVAL) {
      gone = true;
      return;
    }
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n > 0) {
      head = 0;
      tail = static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      gone = true;
    }
  }

  // Hangs up from our side: the caller's end sees the stream end.
  void endCall() {
    restoreTermios();
    if (isSocket(in)) shutdown(in, SHUT_RDWR);
    if (out != in && isSocket(out)) shutdown(out, SHUT_RDWR);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      // Standard error often shares the caller's pty; it must let go too.
      const bool errShared = in != STDERR_FILENO && out != STDERR_FILENO &&
                             (sameFile(STDERR_FILENO, in) || sameFile(STDERR_FILENO, out)) &&
                             !isSocket(STDERR_FILENO);
      if (!isSocket(in)) dup2(null, in);
      if (!isSocket(out)) dup2(null, out);
      if (errShared) dup2(null, STDERR_FILENO);
      ::close(null);
    }
    gone = true;
  }
};

LinuxLink::LinuxLink(int inputFd, int outputFd) : impl_(new Impl(inputFd, outputFd)) {}

LinuxLink::~LinuxLink() {
  close();
  delete impl_;
}

void LinuxLink::open(int16_t port, int16_t&, int16_t dataBits, int16_t parity, int16_t stopBits, int32_t speed,
                     int16_t flowControl, int16_t useFossil) {
  close();
  Impl& s = *impl_;
  if (port == 0) return;
  if (useFossil == 0) {
    if (port < 1 || port > 4) {
      s.mode = LinkMode::Failed;
      return;
    }
    openDevice("/dev/ttyS" + std::to_string(port - 1), dataBits, parity, stopBits, speed, flowControl);
    return;
  }
  if (!openFor(s.streamIn, true) || !openFor(s.streamOut, false)) {
    s.mode = LinkMode::Failed;
    return;
  }
  s.mode = LinkMode::Streams;
  s.in = s.streamIn;
  s.out = s.streamOut;
  s.outSocket = isSocket(s.out);
  termios t{};
  if (isatty(s.in) && tcgetattr(s.in, &t) == 0) {
    termios raw = t;
    makeRaw(raw);
    s.saveAndSet(s.in, t, raw);
    int lines = 0;
    s.modemLines = ioctl(s.in, TIOCMGET, &lines) == 0;
  }
  if (!sameFile(s.in, s.out) && isatty(s.out) && tcgetattr(s.out, &t) == 0) {
    termios raw = t;
    makeRaw(raw);
    s.saveAndSet(s.out, t, raw);
  }
}

void LinuxLink::openDevice(const std::string& path, int16_t dataBits, int16_t parity, int16_t stopBits,
                           int32_t speed, int16_t flowControl) {
  close();
  Impl& s = *impl_;
  s.mode = LinkMode::Failed;
  // Non-blocking so the open does not wait for a carrier and no write can
  // stall the door; the descriptor is ours alone.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return;
  }
  termios t = found;
  makeRaw(t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (flowControl & 1) t.c_iflag |= IXON | IXOFF;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (flowControl & 2) t.c_cflag |= CRTSCTS;
  if (speed != 0) {
    if (const speed_t code = speedConstant(speed); code != B0) {
      cfsetispeed(&t, code);
      cfsetospeed(&t, code);
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (dataBits >= 5 && dataBits <= 8) t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | kSizes[dataBits - 5];
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 2) t.c_cflag |= PARENB;
    if (stopBits == 2) t.c_cflag |= CSTOPB;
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
}

void LinuxLink::setCarrierPolicy(int16_t) {
  // Every wait here already ends with the carrier.
}

void LinuxLink::sendString(std::string_view bytes) {
  Impl& s = *impl_;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0 && s.live()) {
    if (hangupSignalled()) return;
    pollfd pf{s.out, POLLOUT, 0};
    const int r = poll(&pf, 1, 1000);
    if (r < 0) {
      if (errno == EINTR) continue;
      s.gone = true;
      return;
    }
    if (r == 0) {
      if (s.modemLines && carrierLost()) return;
      continue;
    }
    if (pf.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      s.gone = true;
      return;
    }
    const ssize_t n = s.outSocket ? send(s.out, p, left, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(s.out, p, left);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      s.gone = true;  // EPIPE, EIO, ECONNRESET and the like: the caller is gone
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int16_t LinuxLink::bytesWaiting() {
  Impl& s = *impl_;
  if (s.head < s.tail) return 1;
  if (!s.live()) return 0;
  s.fill();
  return s.head < s.tail ? 1 : 0;
}

uint8_t LinuxLink::readByte() {
  Impl& s = *impl_;
  return s.head < s.tail ? s.buf[s.head++] : 0;
}

int16_t LinuxLink::carrierLost() {
  Impl& s = *impl_;
  if (hangupSignalled()) return 1;
  if (s.mode == LinkMode::Inactive) return 0;
  if (s.mode == LinkMode::Failed || s.gone) return 1;
  if (s.modemLines) {
    int lines = 0;
    if (ioctl(s.in, TIOCMGET, &lines) != 0) return 1;
    return (lines & TIOCM_CAR) ? 0 : 1;
  }
  // A hang-up shows without taking any of the bytes still waiting.
  pollfd p{s.in, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) s.gone = true;
  return s.gone ? 1 : 0;
}

void LinuxLink::setDtr(int16_t level) {
  Impl& s = *impl_;
  if (s.mode == LinkMode::Device || (s.mode == LinkMode::Streams && s.modemLines)) {
    int bits = TIOCM_DTR;
    ioctl(s.in, level ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  if (s.mode == LinkMode::Streams && level == 0 && !s.gone) s.endCall();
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

void LinuxLink::close() {
  Impl& s = *impl_;
  // A port closes only once its output has drained: without a carrier
  // (and so perhaps without CTS) that could take the closing wait.
  if (s.deviceFd >= 0 && carrierLost()) tcflush(s.deviceFd, TCOFLUSH);
  s.restoreTermios();
  if (s.deviceFd >= 0) ::close(s.deviceFd);
  s.deviceFd = s.in = s.out = -1;
  s.mode = LinkMode::Inactive;
  s.outSocket = s.modemLines = s.gone = false;
  s.head = s.tail = 0;
}

int LinuxLink::inputFd() const { return impl_->live() ? impl_->in : -1; }

bool LinuxLink::inputBuffered() const { return impl_->head < impl_->tail; }

void LinuxLink::noteHangup() {
  if (impl_->live()) impl_->gone = true;
}

bool LinuxLink::streamsCarryCaller() const {
  const Impl& s = *impl_;
  if (!openFor(s.streamIn, true) || !openFor(s.streamOut, false)) return false;
  struct stat in {}, null {};
  if (fstat(s.streamIn, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
      in.st_rdev == null.st_rdev)
    return false;
  return true;
}

}  // namespace wishlizt
