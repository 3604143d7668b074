// The Linux link on real descriptors: a socketpair, a pty and a pair of
// pipes stand in for what a board hands a door.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/linux/linux_platform.h"
#include "support/link_io.h"

namespace wishlizt {
namespace {

using testing::openOnStreams;
using testing::readLink;
using testing::readPeer;
using testing::writeAll;

// The three shapes of line differ in what matters here: a socket and a pty use one descriptor for
// both directions, pipes use two, and the pty alone has terminal settings.
enum class Kind { Socket, Pty, Pipes };

// Supplies the test name suffix, which GoogleTest requires to be unique and free of punctuation.
std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::Socket: return "Socket";
    case Kind::Pty: return "Pty";
    case Kind::Pipes: return "Pipes";
  }
  return "?";
}

// The link's descriptors and the caller's ends of the same line.
struct Line {
  // For a socket or a pty both fields hold the same number, so code that closes them must not
  // treat them as two descriptors.
  int linkIn = -1, linkOut = -1;
  int peerIn = -1, peerOut = -1;  // the peer reads what the link sends from peerIn

  explicit Line(Kind kind) {
    int a[2], b[2];
    switch (kind) {
      case Kind::Socket:
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
        linkIn = linkOut = a[0];
        peerIn = peerOut = a[1];
        break;
      case Kind::Pty:
        // openpty fills in the master first. The link gets the slave, since that is the side a
        // program sees as its terminal.
        EXPECT_EQ(openpty(&a[0], &a[1], nullptr, nullptr, nullptr), 0);
        peerIn = peerOut = a[0];
        linkIn = linkOut = a[1];
        break;
      case Kind::Pipes:
        // Pipe a carries the peer's bytes to the link and pipe b carries the link's bytes back,
        // hence the crossed assignments below.
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        linkIn = a[0];
        peerOut = a[1];
        peerIn = b[0];
        linkOut = b[1];
        break;
    }
  }
  ~Line() {
    closePeer();
    // The set folds equal numbers together, so a descriptor shared by both directions is closed
    // once.
    for (int fd : std::set<int>{linkIn, linkOut})
      if (fd >= 0) ::close(fd);
  }
  void closePeer() {
    for (int fd : std::set<int>{peerIn, peerOut})
      if (fd >= 0) ::close(fd);
    // Tests call closePeer themselves and the destructor calls it again; the reset turns that
    // second call into a no-op.
    peerIn = peerOut = -1;
  }
};

std::string allBytes() {
  std::string s;
  // Built byte by byte because the first value is NUL, which would end a string made from a
  // literal.
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// What a peer sees once the link has let go: EOF, or EIO from a pty master.
bool peerSeesEnd(int fd) {
  // The poll keeps a line that never ends from hanging the test: after 5 seconds the answer is
  // false. A byte still waiting also gives false, so callers must read expected output first.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return false;
  char c;
  const ssize_t r = ::read(fd, &c, 1);
  return r == 0 || (r < 0 && errno == EIO);
}

class LinuxLinkLine : public ::testing::TestWithParam<Kind> {};

// Each TEST_P below runs once per kind of line.
INSTANTIATE_TEST_SUITE_P(Kinds, LinuxLinkLine, ::testing::Values(Kind::Socket, Kind::Pty, Kind::Pipes), kindName);

TEST_P(LinuxLinkLine, AllByteValuesPassBothWaysUnchanged) {
  Line line(GetParam());
  LinuxLink link(line.linkIn, line.linkOut);
  openOnStreams(link);
  EXPECT_FALSE(link.carrierLost());

  link.sendString(allBytes());
  EXPECT_EQ(readPeer(line.peerIn, 256), allBytes());

  writeAll(line.peerOut, allBytes());
  EXPECT_EQ(readLink(link, 256), allBytes());
  EXPECT_FALSE(link.bytesWaiting());
  link.close();
}

TEST_P(LinuxLinkLine, CarrierLostWhenThePeerCloses) {
  Line line(GetParam());
  LinuxLink link(line.linkIn, line.linkOut);
  openOnStreams(link);
  writeAll(line.peerOut, "typed ahead");
  EXPECT_FALSE(link.carrierLost());
  line.closePeer();
  EXPECT_TRUE(link.carrierLost());
  EXPECT_EQ(link.inputFd(), -1);
}

TEST_P(LinuxLinkLine, WriteToAVanishedPeerNeitherKillsNorBlocks) {
  Line line(GetParam());
  line.closePeer();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A pipe can only avoid SIGPIPE through the door's own handlers; a socket
    // and a pty must get by without them.
    signal(SIGPIPE, SIG_DFL);
    if (GetParam() == Kind::Pipes) installSignalHandlers();
    alarm(20);
    LinuxLink link(line.linkIn, line.linkOut);
    openOnStreams(link);
    const std::string big(1 << 20, 'x');
    link.sendString(big);
    link.sendString(big);
    _exit(link.carrierLost() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as carrier loss";
}

TEST_P(LinuxLinkLine, DroppingDtrEndsTheCall) {
  Line line(GetParam());
  LinuxLink link(line.linkIn, line.linkOut);
  openOnStreams(link);
  link.setDtr(false);
  EXPECT_TRUE(link.carrierLost());
  EXPECT_EQ(link.inputFd(), -1);
  EXPECT_TRUE(peerSeesEnd(line.peerIn));
  link.setDtr(true);  // nothing to raise
  EXPECT_TRUE(link.carrierLost());
  link.sendString("after");  // dropped, silently
}

// Boards often give the door's standard error the caller's pty as well; the
// call only ends when that lets go too.
TEST(LinuxLinkPty, DroppingDtrLetsGoOfAStandardErrorOnTheSamePty) {
  int master = -1, slave = -1, release[2];
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::close(release[1]);
    for (int fd : {0, 1, 2}) dup2(slave, fd);
    ::close(slave);
    LinuxLink link;
    openOnStreams(link);
    link.sendString("x");
    link.setDtr(false);
    char c;
    [[maybe_unused]] ssize_t n = ::read(release[0], &c, 1);  // stay alive until the parent has looked
    _exit(0);
  }
  ::close(slave);
  ::close(release[0]);
  EXPECT_EQ(readPeer(master, 1), "x");
  EXPECT_TRUE(peerSeesEnd(master)) << "the pty stayed open while the door lives";
  ASSERT_EQ(::write(release[1], "!", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  ::close(release[1]);
  ::close(master);
}

TEST_P(LinuxLinkLine, PurgeDropsBufferedAndPendingBytes) {
  Line line(GetParam());
  LinuxLink link(line.linkIn, line.linkOut);
  openOnStreams(link);
  writeAll(line.peerOut, "abc");
  EXPECT_EQ(readLink(link, 1), "a");  // "bc" now sits in the link's buffer
  writeAll(line.peerOut, "def");      // and this in the kernel
  usleep(20000);
  link.purgeInput();
  EXPECT_FALSE(link.bytesWaiting());
  writeAll(line.peerOut, "g");
  EXPECT_EQ(readLink(link, 1), "g");
  EXPECT_FALSE(link.carrierLost());
}

bool sameTermios(const termios& a, const termios& b) {
  // Compares flags and speeds field by field; the control characters are not part of the
  // comparison.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(LinuxLinkPty, CookedPtyIsMadeRawAndRestoredByClose) {
  Line line(Kind::Pty);
  termios before{};
  ASSERT_EQ(tcgetattr(line.linkIn, &before), 0);
  // Without this precondition the raw checks below could pass on a terminal that was raw from the
  // start.
  ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pty starts cooked";

  LinuxLink link(line.linkIn, line.linkOut);
  openOnStreams(link);
  termios raw{};
  ASSERT_EQ(tcgetattr(line.linkIn, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Going raw must not alter the speed that the terminal was left with.
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));

  link.close();
  termios after{};
  ASSERT_EQ(tcgetattr(line.linkIn, &after), 0);
  EXPECT_TRUE(sameTermios(after, before));
}

TEST(LinuxLinkPty, TheDestructorRestoresTheTerminalToo) {
  Line line(Kind::Pty);
  termios before{}, after{};
  ASSERT_EQ(tcgetattr(line.linkIn, &before), 0);
  {
    // The inner scope ends without a call to close, so the destructor alone has to restore the
    // settings.
    LinuxLink link(line.linkIn, line.linkOut);
    openOnStreams(link);
  }
  ASSERT_EQ(tcgetattr(line.linkIn, &after), 0);
  EXPECT_TRUE(sameTermios(after, before));
}

// A device of the door's own, on a pty's device name in place of a serial one.
TEST(LinuxLinkDevice, OpensRaw8N1WithTheFlowControlAskedAndKeepsDtrOnClose) {
  struct Case {
    FlowControl flow;
    bool rtsCts, xonXoff;
  };
  for (const Case c : {Case{{}, false, false}, Case{{.xonXoff = true}, false, true},
                       Case{{.rtsCts = true}, true, false}, Case{{.xonXoff = true, .rtsCts = true}, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "xon/xoff " << c.xonXoff << ", rts/cts " << c.rtsCts);
    Line line(Kind::Pty);
    termios before{};
    ASSERT_EQ(tcgetattr(line.linkIn, &before), 0);
    before.c_cflag |= HUPCL;  // as a board may leave a real port
    ASSERT_EQ(tcsetattr(line.linkIn, TCSANOW, &before), 0);

    LinuxLink link;
    link.open(LineSettings{.kind = LineKind::Device, .device = ttyname(line.linkIn), .flow = c.flow});
    ASSERT_FALSE(link.carrierLost());
    termios t{};
    ASSERT_EQ(tcgetattr(line.linkIn, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ((t.c_cflag & HUPCL) != 0, false);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before)) << "speed 0 leaves the speed alone";

    link.sendString("\x11\x13\r\n");
    writeAll(line.peerOut, "\r\x03");
    EXPECT_EQ(readPeer(line.peerIn, 4), "\x11\x13\r\n");
    EXPECT_EQ(readLink(link, 2), "\r\x03");

    link.close();
    termios after{};
    ASSERT_EQ(tcgetattr(line.linkIn, &after), 0);
    EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing must never hang the caller up";
    after.c_cflag |= HUPCL;
    EXPECT_TRUE(sameTermios(after, before));
  }
}

TEST(LinuxLinkDevice, ASpeedIsSetWhenAsked) {
  Line line(Kind::Pty);
  LinuxLink link;
  link.open(LineSettings{.kind = LineKind::Device, .device = ttyname(line.linkIn), .speed = 9600});
  termios t{};
  ASSERT_EQ(tcgetattr(line.linkIn, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

// Nothing to open, or a device that names nothing usable: either way not
// a byte reaches the board's streams. A dead device reads as a lost carrier.
TEST(LinuxLinkInactive, LocalModeAndDeadDevices) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  struct Case {
    const char* what;
    LineSettings line;
    bool carrierLost;
  };
  const Case cases[] = {
      {"local mode", {}, false},
      {"no device named", {.kind = LineKind::Device}, true},
      {"a device that is not there", {.kind = LineKind::Device, .device = "/nonexistent/ttyS9"}, true},
      {"a device that is no terminal", {.kind = LineKind::Device, .device = "/dev/null"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinuxLink link(sv[0], sv[0]);
    link.open(c.line);
    EXPECT_EQ(link.carrierLost(), c.carrierLost);
    EXPECT_EQ(link.inputFd(), -1);
    ::write(sv[1], "x", 1);
    EXPECT_FALSE(link.bytesWaiting());
    link.sendString("never sent");
    link.setDtr(false);
    link.purgeInput();
    link.close();
  }
  pollfd p{sv[1], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "an inactive link sent something";
  ::close(sv[0]);
  ::close(sv[1]);
}

// The flag is for the whole process, so each case runs in a child.
TEST(LinuxLinkSignals, HangupAndTerminateCountAsCarrierLossEvenInLocalMode) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      installSignalHandlers();
      LinuxLink link;
      link.open(LineSettings{});
      if (link.carrierLost() || hangupSignalled()) _exit(2);
      raise(sig);
      _exit(link.carrierLost() && hangupSignalled() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Output is gathered into larger writes only on lines fast enough for a
// stop key to act within a piece anyway; a serial line gets each piece.
TEST(LinuxLinkGather, OnlyWhereTheLineIsFast) {
  int sv[2], p[2], master = -1, slave = -1;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* file = tmpfile();
  // Both sides of the pty are expected to gather, as are /dev/null and a plain file; being a
  // terminal is therefore not what decides.
  for (const int fd : {sv[0], p[1], slave, master, null, fileno(file)}) EXPECT_TRUE(gathersOutput(fd)) << fd;
  // The temporary file's descriptor is left out because fclose closes it.
  for (int fd : {sv[0], sv[1], p[0], p[1], master, slave, null}) ::close(fd);
  fclose(file);
  // Opened without a change to its settings, only to be asked.
  const int serial = ::open("/dev/ttyS0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The other kinds have been checked and closed by now, so a machine without a serial port skips
  // just the last expectation.
  if (serial < 0 || !isatty(serial)) GTEST_SKIP() << "no serial device to ask (/dev/ttyS0)";
  EXPECT_FALSE(gathersOutput(serial));
  ::close(serial);
}

}  // namespace
}  // namespace wishlizt
