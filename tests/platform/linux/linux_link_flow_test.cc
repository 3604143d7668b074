// Output that follows other output closely is held back and sent in larger
// writes; these are the promises that keep that invisible to the caller:
// nothing is lost or reordered, everything is out before the door waits,
// closes or hangs up, and keys and hang-ups are still seen while it flows.
#include <fcntl.h>
#include <linux/vt.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "door/defaults.h"
#include "door/guards.h"
#include "door/startup.h"
#include "door/sysop.h"
#include "input/display.h"
#include "input/keys.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/telnet.h"
#include "support/link_io.h"
#include "term/charset.h"
#include "term/screen_emulator.h"

namespace wishlizt {
namespace {

using testing::openOnStreams;
using testing::SocketPair;

// What is readable on `fd` right now, without waiting.
std::string readNow(int fd) { return testing::readFor(fd, 0); }

// The caller's end, read on a thread of its own so the link never blocks.
struct Reader {
  explicit Reader(int peer) : fd(peer), thread([this] { run(); }) {}
  ~Reader() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
  // Everything up to the end of the stream, or `n` bytes.
  std::string all(size_t n) {
    want = n;
    join();
    return got;
  }
  void run() {
    while (got.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  int fd;
  std::atomic<size_t> want{SIZE_MAX};
  std::string got;
  std::thread thread;
};

// A flush sends what the line takes now; this one waits while the
// caller's end, read on its thread, makes room for the rest.
void flushAll(LinuxLink& link) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (link.flush(); link.outputHeld() > 0 && std::chrono::steady_clock::now() < deadline; link.flush()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string piece(int i) {
  std::string p = "[" + std::to_string(i) + "]";
  p.resize(12, '.');
  return p;
}

TEST(LinuxLinkFlow, ManySmallPiecesArriveWholeAndInOrder) {
  for (const bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    int linkFd = -1, peer = -1;
    if (pty) {
      ASSERT_EQ(openpty(&peer, &linkFd, nullptr, nullptr, nullptr), 0);
    } else {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      linkFd = sv[0];
      peer = sv[1];
    }
    std::string expected;
    {
      LinuxLink link(linkFd, linkFd);
      openOnStreams(link);  // a pty is made raw here, so every byte passes as it is
      Reader reader(peer);
      for (int i = 0; i < 20000; ++i) {
        link.sendString(piece(i));
        expected += piece(i);
      }
      flushAll(link);
      EXPECT_EQ(reader.all(expected.size()), expected);
    }
    ::close(linkFd);
    ::close(peer);
  }
}

// Between two looks at the line nothing new can be seen, so the pieces up
// to the next look go at one call; none goes beyond a key already read in.
TEST(LinuxLinkFlow, PiecesGoTogetherUpToTheNextLook) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += piece(i);
  {
    SocketPair line;
    const int* sv = line.fd;
    LinuxLink link(sv[0], sv[0]);
    openOnStreams(link);
    Reader reader(sv[1]);
    size_t calls = 0;
    for (size_t at = 0; at < text.size(); ++calls) {
      const size_t sent = link.sendPieces(std::string_view(text).substr(at), 12);
      ASSERT_TRUE(sent > 0 && (sent % 12 == 0 || at + sent == text.size())) << sent;
      at += sent;
      link.carrierLost();
      link.bytesWaiting();
    }
    EXPECT_LT(calls, 1000u);
    flushAll(link);
    EXPECT_EQ(reader.all(text.size()), text);
  }
  {
    SocketPair line;
    const int* sv = line.fd;
    LinuxLink link(sv[0], sv[0]);
    openOnStreams(link);
    ASSERT_EQ(::write(sv[1], "SP", 2), 2);
    ASSERT_TRUE(link.bytesWaiting());
    EXPECT_EQ(link.readByte(), 'S');
    EXPECT_EQ(link.sendPieces(text, 12), 12u) << "the P is waiting";
    EXPECT_EQ(link.readByte(), 'P');
    // The door's look for a key after the piece, as after every call.
    EXPECT_FALSE(link.carrierLost());
    EXPECT_FALSE(link.bytesWaiting());
    EXPECT_GT(link.sendPieces(text, 12), 12u);
    link.close();
  }
}

TEST(LinuxLinkFlow, CloseAndHangUpSendWhatWaitsFirst) {
  SocketPair line;
  const int* sv = line.fd;
  {
    LinuxLink link(sv[0], sv[0]);
    openOnStreams(link);
    link.sendString("first ");
    link.sendString("second");
    link.close();
    EXPECT_EQ(readNow(sv[1]), "first second");
    openOnStreams(link);
    link.sendString("third ");
    link.sendString("fourth");
    Reader reader(sv[1]);
    link.setDtr(false);
    EXPECT_EQ(reader.all(SIZE_MAX), "third fourth") << "then the end of the stream";
  }
}

TEST(LinuxLinkFlow, AKeyAndAHangUpAreSeenWhileOutputFlows) {
  SocketPair line;
  const int* sv = line.fd;
  LinuxLink link(sv[0], sv[0]);
  openOnStreams(link);
  std::atomic<bool> stop = false;
  std::thread drain([&] {
    char buf[65536];
    while (!stop && ::read(sv[1], buf, sizeof buf) > 0) {}
  });
  ASSERT_EQ(::write(sv[1], "S", 1), 1);
  // The display's loop: a piece, then a look for a key.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool seen = false;
  // Pieces one at a time, then as many as the link takes at once.
  const std::string many = piece(0) + piece(1) + piece(2);
  for (bool together = false; !seen && std::chrono::steady_clock::now() < deadline; together = !together) {
    if (together) link.sendPieces(many, 12);
    else link.sendString(piece(0));
    seen = !link.carrierLost() && link.bytesWaiting();
  }
  ASSERT_TRUE(seen) << "the key was never seen";
  EXPECT_EQ(link.readByte(), 'S');

  ::shutdown(sv[1], SHUT_RDWR);
  bool lost = false;
  while (!lost && std::chrono::steady_clock::now() < deadline) {
    link.sendString(piece(1));
    lost = link.carrierLost();
  }
  EXPECT_TRUE(lost) << "the hang-up was never seen";
  stop = true;
  drain.join();
  link.close();
}

// A console and a clock whose waits note what the caller already has when
// they begin.
struct Peek {
  int peer = -1;
  std::string atWait;
};
struct PeekingConsole : LinuxConsole {
  explicit PeekingConsole(Peek& p) : peek(p) {}
  Peek& peek;
  void runShell() override { peek.atWait += readNow(peek.peer); }
};
struct PeekingClock : LinuxClock {
  PeekingClock(LinuxConsole& console, Peek& p) : LinuxClock(console), peek(p) {}
  Peek& peek;
  void waitTicks(Ticks) override { peek.atWait += readNow(peek.peer); }
};

struct Door {
  SocketPair line;
  LinuxLink link{line.fd[0], line.fd[0]};
  Peek peek;
  PeekingConsole console{peek};
  PeekingClock clock{console, peek};
  LinuxHost host{link, console, clock};
  Session run{Platform{&link, &console, &clock, &host}};

  Door() {
    peek.peer = line.fd[1];
    openOnStreams(link);
  }
};

TEST(LinuxLinkFlow, TheDoorsWaitsBeginWithEverythingSent) {
  {
    SCOPED_TRACE("a timed pause");
    Door door;
    door.link.sendString("notice, ");
    door.link.sendString("then the pause");
    waitTicks(door.run, Ticks{3});
    EXPECT_EQ(door.peek.atWait, "notice, then the pause");
  }
  {
    SCOPED_TRACE("the time-slice release");
    Door door;
    door.link.sendString("echo ");
    door.link.sendString("and more");
    door.host.releaseSlice(door.clock.readTicks() + Ticks{1});
    EXPECT_EQ(readNow(door.line.fd[1]), "echo and more");
  }
  {
    SCOPED_TRACE("the sysop's shell");
    Door door;
    door.run.term.texts = defaultDoorTexts(door.run.caller);
    door.run.term.settings = defaultDoorSettings();
    door.run.term.status.startTicks = door.clock.readTicks().sinceMidnight();
    door.run.term.status.timeLimitTicks = minutes(60);
    initLocalScreen(door.run.term.screen, 23);
    door.link.sendString("output, ");
    dosShell(door.run);
    EXPECT_EQ(door.peek.atWait, "output, \r\n\r\nThe Sysop has stepped out to a shell...\r\n");
  }
}

// The kinds of line a caller may be on, each with a small send buffer
// where it has one, so that a slow reader fills it soon.
enum class SlowLineKind { Socket, Pty, Telnet, Utf8Socket };

struct SlowLine {
  int door = -1, caller = -1;
  explicit SlowLine(SlowLineKind kind) {
    if (kind == SlowLineKind::Pty) {
      EXPECT_EQ(openpty(&caller, &door, nullptr, nullptr, nullptr), 0);
      return;
    }
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door = sv[0];
    caller = sv[1];
    const int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  ~SlowLine() {
    ::close(door);
    ::close(caller);
  }
  SlowLine(const SlowLine&) = delete;
  SlowLine& operator=(const SlowLine&) = delete;
};

// A link that counts what the door handed it, and as a caller on its line
// presses a key the first time the door finds the line full once the
// caller has read `readBeforeKey`: then, what the line had accepted and
// the caller had read are known at the same moment.
struct CountingLink : LinuxLink {
  using LinuxLink::LinuxLink;
  void sendString(std::string_view bytes) override {
    LinuxLink::sendString(bytes);
    if (!inPieces) sent += bytes.size();
  }
  size_t sendPieces(std::string_view text, size_t piece) override {
    inPieces = true;
    const size_t n = LinuxLink::sendPieces(text, piece);
    inPieces = false;
    sent += n;
    return n;
  }
  // Translated pieces: what went is counted as it goes on the line.
  size_t sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) override {
    inPieces = true;
    const size_t n = LinuxLink::sendPieceBytes(bytes, ends);
    inPieces = false;
    sent += n == 0 ? 0 : ends[n - 1];
    return n;
  }
  bool full() override {
    const bool now = LinuxLink::full();
    if (now && !inPieces && !keyPressed && callerRead >= readBeforeKey && sent >= sentBeforeKey) {
      acceptedAtKey = sent - LinuxLink::outputHeld();
      readAtKey = callerRead.load();
      keyPressed = true;
      press(key);
    }
    return now;
  }
  void purgeInput() override {
    if (keyPressed && sentAtPurge == SIZE_MAX) sentAtPurge = sent.load();
    LinuxLink::purgeInput();
  }
  std::function<void(char)> press;
  char key = 0;
  size_t readBeforeKey = SIZE_MAX, sentBeforeKey = 0;
  std::atomic<size_t> sent{0}, sentAtPurge{SIZE_MAX}, callerRead{0};
  std::atomic<bool> keyPressed{false};
  size_t acceptedAtKey = 0, readAtKey = 0;
  bool inPieces = false;
};

// A door run on a link, waiting for room with its guards as start-up sets
// it to.
struct SlowDoor {
  explicit SlowDoor(LinuxLink& link) : host(link, console, clock), run{Platform{&link, &console, &clock, &host}} {
    run.term.texts = defaultDoorTexts(run.caller);
    run.term.settings = defaultDoorSettings();
    run.term.status.startTicks = clock.readTicks().sinceMidnight();
    run.term.status.timeLimitTicks = minutes(60);
    run.call.inactivitySeconds = 600;
    run.term.onLineFull = [this] { waitForRoom(run); };
    initLocalScreen(run.term.screen, 23);
  }
  LinuxConsole console;
  LinuxClock clock{console};
  LinuxHost host;
  Session run;
};

// A screen of numbered pieces in a file of its own.
struct ScreenFile {
  ScreenFile() {
    for (int i = 0; i < 20000; ++i) text += piece(i);
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  ~ScreenFile() { ::unlink(path); }
  ScreenFile(const ScreenFile&) = delete;
  ScreenFile& operator=(const ScreenFile&) = delete;
  char path[32] = "/tmp/wishlizt-slowXXXXXX";
  std::string text;
};

// A caller on a slow line presses the stop or pause key once the line is
// full: what reaches him after it is what the line held, and no more than
// a piece besides. What the line held is counted, not asked of it: a pty
// keeps more than FIONREAD on its master shows.
TEST(LinuxLinkFlow, TheKeysActWithinAPieceOnASlowLine) {
  const ScreenFile file;
  const std::string& screen = file.text;
  struct Case {
    const char* name;
    SlowLineKind kind;
  };
  // The screen is plain text, the same bytes in UTF-8 after the colours
  // the first output sets.
  for (const Case c : {Case{"socket", SlowLineKind::Socket}, Case{"pty", SlowLineKind::Pty},
                       Case{"telnet socket", SlowLineKind::Telnet}, Case{"UTF-8 socket", SlowLineKind::Utf8Socket}}) {
    for (const char key : {'S', 'P'}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << key);
      SlowLine line(c.kind);
      const int peer = line.caller;
      CountingLink link(line.door, line.door);
      SlowDoor door(link);
      if (c.kind == SlowLineKind::Telnet) {
        ASSERT_EQ(link.adoptHandle(2, line.door), "");
      }
      openOnStreams(link);  // a pty is made raw here
      if (c.kind == SlowLineKind::Utf8Socket) {
        door.run.term.emulation = Emulation::Ansi;
        useCallerCharset(door.run, LinkCharset::Utf8);
      }
      if (c.kind == SlowLineKind::Telnet) {
        TelnetSession session;
        const std::string opening = telnetOpen(session);
        ASSERT_EQ(testing::readPeer(peer, opening.size()), opening);
      }
      link.press = [peer](char k) { EXPECT_EQ(::write(peer, &k, 1), 1); };
      link.key = key;
      link.readBeforeKey = 16384;

      std::atomic<bool> done = false;
      size_t sentWhilePaused = SIZE_MAX;
      std::string got;
      std::thread caller([&] {
        const auto take = [&](size_t most, int waitMs) {
          pollfd p{peer, POLLIN, 0};
          if (poll(&p, 1, waitMs) <= 0) return false;
          char buf[4096];
          const ssize_t n = ::read(peer, buf, std::min(most, sizeof buf));
          if (n <= 0) return false;
          got.append(buf, static_cast<size_t>(n));
          link.callerRead = got.size();
          return true;
        };
        // A slow reader until the key, so the line is full when it comes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!link.keyPressed && std::chrono::steady_clock::now() < giveUp) {
          take(200, 5);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (key == 'P') {
          // Once all the door sent before the pause has arrived, it sends no
          // more until a key ends the pause.
          while (std::chrono::steady_clock::now() < giveUp &&
                 (link.sentAtPurge == SIZE_MAX || got.size() < link.sentAtPurge)) {
            take(4096, 20);
          }
          sentWhilePaused = link.sent;
          EXPECT_EQ(::write(peer, "x", 1), 1);
        }
        while (take(4096, 20) || !done) {}
      });
      showFile(door.run, file.path);
      const size_t sentAtEnd = link.sent;
      flushAll(link);
      done = true;
      caller.join();
      ASSERT_TRUE(link.keyPressed) << "the line was never full";
      const size_t lineHeld = link.acceptedAtKey - link.readAtKey;
      const size_t acted = key == 'S' ? sentAtEnd : link.sentAtPurge.load();
      EXPECT_LE(acted - link.readAtKey, lineHeld + 12) << "the line held " << lineHeld;
      EXPECT_EQ(got.size(), sentAtEnd) << "everything sent arrives";
      const size_t from = got.find(piece(0));
      ASSERT_NE(from, std::string::npos);
      EXPECT_EQ(got.substr(from), screen.substr(0, got.size() - from)) << "nothing lost or reordered";
      if (key == 'P') {
        EXPECT_EQ(sentWhilePaused, link.sentAtPurge) << "the pause holds the screen";
        EXPECT_EQ(got.substr(from), screen) << "the screen goes on after the pause";
      }
      link.close();
    }
  }
}

// A free virtual console, held with a lock so that another run of these
// tests at the same time takes another one; -1 where there is none.
int takeFreeConsole(int consoles, int& vt) {
  for (int tries = 0; tries < 8; ++tries) {
    if (ioctl(consoles, VT_OPENQRY, &vt) != 0 || vt < 1) return -1;
    const std::string device = "/dev/tty" + std::to_string(vt);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
  }
  return -1;
}

// A serial line gets each piece as it comes. A free virtual console stands
// in for one: a terminal that is no pty, whose output stops and starts as
// a serial line's does under flow control, and into whose input a key can
// be put. It keeps nothing back, so what it accepted is on the screen.
TEST(LinuxLinkFlow, TheKeysActWithinAPieceOnASerialLine) {
  if (geteuid() != 0) GTEST_SKIP() << "a virtual console to stand in for a serial line needs root";
  const int consoles = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
  int vt = -1;
  // The caller's side: the line's flow control and the keyboard.
  const int line = consoles < 0 ? -1 : takeFreeConsole(consoles, vt);
  char probe = 'x';
  if (line < 0 || ioctl(line, TIOCSTI, &probe) != 0) {
    if (line >= 0) ::close(line);
    if (consoles >= 0) ::close(consoles);
    GTEST_SKIP() << "no free virtual console, with keys to put in, to stand in for a serial line";
  }
  tcflush(line, TCIFLUSH);
  const std::string device = "/dev/tty" + std::to_string(vt);
  ASSERT_FALSE(gathersOutput(line));
  const ScreenFile file;
  for (const char key : {'S', 'P'}) {
    SCOPED_TRACE(std::string(1, key));
    CountingLink link;
    link.open(LineSettings{.kind = LineKind::Device, .device = device});
    ASSERT_FALSE(link.carrierLost());
    {
      SCOPED_TRACE("each piece goes out as it comes");
      EXPECT_EQ(link.sendPieces(file.text, 12), 12u);
      EXPECT_EQ(link.outputHeld(), 0u);
    }
    SlowDoor door(link);
    link.press = [line](char k) { EXPECT_EQ(ioctl(line, TIOCSTI, &k), 0); };
    link.key = key;
    link.readBeforeKey = 0;
    link.sentBeforeKey = 16384;

    std::atomic<bool> done = false;
    size_t sentWhilePaused = SIZE_MAX;
    // A slow line: sending held and let go in turn, and held at the end.
    std::thread flow([&] {
      int cyclesPaused = 0;
      while (!done) {
        tcflow(line, TCOON);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        tcflow(line, TCOOFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (key == 'P' && link.sentAtPurge != SIZE_MAX && ++cyclesPaused == 20) {
          sentWhilePaused = link.sent;
          char resume = 'x';
          EXPECT_EQ(ioctl(line, TIOCSTI, &resume), 0);
        }
      }
      tcflow(line, TCOON);
    });
    showFile(door.run, file.path);
    const size_t sentAtEnd = link.sent;
    done = true;
    flow.join();
    flushAll(link);
    ASSERT_TRUE(link.keyPressed) << "the line was never full";
    const size_t acted = key == 'S' ? sentAtEnd : link.sentAtPurge.load();
    EXPECT_LE(acted, link.acceptedAtKey + 12) << "the door sent more than a piece after the key";
    if (key == 'P') {
      EXPECT_EQ(sentWhilePaused, link.sentAtPurge) << "the pause holds the screen";
      EXPECT_GT(sentAtEnd, link.sentAtPurge) << "the screen goes on after the pause";
    }
    link.close();
  }
  ::close(line);
  ioctl(consoles, VT_DISALLOCATE, vt);
  ::close(consoles);
}

}  // namespace
}  // namespace wishlizt
