// The host's answers on Linux: the driver probe and the time-slice release
// on real descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/linux/linux_platform.h"
#include "support/link_io.h"

namespace wishlizt {
namespace {

using testing::SocketPair;

// The door's link, console, clock and host on the descriptors given (the
// standard streams by default), the clock started at 0.
struct Node {
  Node() = default;
  Node(int in, int out) : link(in, out) {}
  LinuxLink link;
  LinuxConsole console;
  LinuxClock clock{console, TickCount{}};
  LinuxHost host{link, console, clock};
};

TickCount nextTick(LinuxClock& clock) { return clock.readTicks() + Ticks{1}; }

// A caller on a socket pair, its line opened as the board holds it.
struct Caller {
  SocketPair line;
  Node node{line.fd[0], line.fd[0]};
  Caller() { testing::openOnStreams(node.link); }
};

TEST(LinuxHostProbe, TheDriverIsFoundOnlyWhereACallerCanBe) {
  SocketPair line;
  const int devNull = ::open("/dev/null", O_RDONLY);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  struct Case {
    const char* what;
    int in, out;
    bool found;
  };
  for (const Case c :
       {Case{"socketpair", line.fd[0], line.fd[0], true}, Case{"pipes", p[0], p[1], true},
        Case{"input from /dev/null", devNull, line.fd[0], false}, Case{"input not open", 1000, line.fd[0], false},
        Case{"input open for writing only", p[1], line.fd[0], false}, Case{"output not open", line.fd[0], 1000, false},
        Case{"output open for reading only", line.fd[0], p[0], false}}) {
    SCOPED_TRACE(c.what);
    Node node(c.in, c.out);
    EXPECT_EQ(node.host.driverHoldsLine(), c.found);
  }
  for (int fd : {devNull, p[0], p[1]}) ::close(fd);
}

TEST(LinuxHostProbe, NoMultitaskerRunsUs) {
  Node node;
  EXPECT_EQ(node.host.multitasker(), 0);
}

// A slice given up while a byte arrives ends with the byte, before the tick
// it would otherwise have slept to. The writer may be late under load, so a
// few tries are allowed; a release that ignores input never gets one right.
TEST(LinuxHostRelease, ReturnsWhenAByteArrivesNotAtTheNextTick) {
  Caller caller;
  SocketPair& line = caller.line;
  auto& [link, console, clock, host] = caller.node;
  bool early = false;
  for (int attempt = 0; attempt < 10 && !early; ++attempt) {
    clock.waitTicks(Ticks{1});  // at the start of a tick period
    const TickCount tick = clock.readTicks();
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(::write(line.fd[1], "k", 1), 1);
    });
    host.releaseSlice(nextTick(clock));
    const bool sameTick = clock.readTicks() == tick;
    writer.join();
    ASSERT_TRUE(link.bytesWaiting());
    EXPECT_EQ(link.readByte(), 'k');
    early = sameTick;
  }
  EXPECT_TRUE(early) << "releaseSlice slept to the tick with input waiting";
}

TEST(LinuxHostRelease, ReturnsAtOnceWhenInputIsAlreadyBuffered) {
  Caller caller;
  SocketPair& line = caller.line;
  auto& [link, console, clock, host] = caller.node;
  ASSERT_EQ(::write(line.fd[1], "ab", 2), 2);
  usleep(10000);
  ASSERT_TRUE(link.bytesWaiting());
  link.readByte();  // "b" stays in the link's buffer, the descriptor is empty
  int passes = 0;
  clock.waitTicks(Ticks{1});
  const TickCount tick = clock.readTicks();
  while (clock.readTicks() == tick && passes < 100) {
    host.releaseSlice(nextTick(clock));
    ++passes;
  }
  EXPECT_EQ(passes, 100) << "a buffered byte must not wait for the tick";
}

// Passes of an idle loop over a few ticks: about one per tick. A descriptor
// left in the set after a hang-up would make them thousands.
TEST(LinuxHostRelease, DoesNotSpinOnAnIdleOrHungUpLine) {
  enum class Peer { Idle, Closed, ShutWrite };
  for (const Peer peer : {Peer::Idle, Peer::Closed, Peer::ShutWrite}) {
    SCOPED_TRACE(static_cast<int>(peer));
    Caller caller;
    SocketPair& line = caller.line;
    auto& [link, console, clock, host] = caller.node;
    if (peer == Peer::Closed) line.closePeer();
    if (peer == Peer::ShutWrite) shutdown(line.fd[1], SHUT_WR);

    const TickCount start = clock.readTicks();
    int passes = 0;
    while (clock.readTicks().since(start) < Ticks{3} && passes < 100000) {
      host.releaseSlice(nextTick(clock));
      ++passes;
    }
    EXPECT_LT(passes, 50);
    EXPECT_GE(passes, 2);
    EXPECT_EQ(link.carrierLost(), peer != Peer::Idle);
  }
}

TEST(LinuxHostRelease, AnIdleSliceLastsUntilItsWakeTick) {
  Caller caller;
  auto& [link, console, clock, host] = caller.node;
  clock.waitTicks(Ticks{1});
  const TickCount tick = clock.readTicks();
  host.releaseSlice(tick + Ticks{4});
  EXPECT_EQ(clock.readTicks(), tick + Ticks{4}) << "no earlier, and no later than the wake margin";
  // A tick already reached, or just gone by, does not sleep at all.
  for (const TickCount wake : {tick + Ticks{4}, tick + Ticks{2}}) {
    const TickCount before = clock.readTicks();
    host.releaseSlice(wake);
    EXPECT_EQ(clock.readTicks(), before);
  }
}

// A caller who reads nothing fills the line: the slice then sleeps past the
// input he keeps sending, and wakes with the first room to send more in.
TEST(LinuxHostRelease, AFullLineWaitsForRoomNotForInput) {
  Caller caller;
  SocketPair& line = caller.line;
  auto& [link, console, clock, host] = caller.node;
  const std::string block(4096, 'x');
  while (!lineFull(link)) link.sendString(block);
  ASSERT_EQ(::write(line.fd[1], "keys", 4), 4);
  EXPECT_FALSE(link.bytesWaiting()) << "no input is taken while the line is full";
  clock.waitTicks(Ticks{1});
  const TickCount tick = clock.readTicks();
  host.releaseSlice(tick + Ticks{3});
  EXPECT_EQ(clock.readTicks(), tick + Ticks{3}) << "the keys did not wake it";

  const size_t held = link.outputHeld();
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char buf[65536];
    while (::recv(line.fd[1], buf, sizeof buf, MSG_DONTWAIT) > 0) continue;
  });
  host.releaseSlice(clock.readTicks() + seconds(1));
  reader.join();
  EXPECT_LT(link.outputHeld(), held) << "woke with room and sent more";
  EXPECT_LT(clock.readTicks().since(tick), Ticks{3} + seconds(1));
  EXPECT_FALSE(link.carrierLost());
}

// A wait the door handed to a thread of its own (the lock's) takes no keys:
// the caller's type-ahead neither wakes it nor is taken, and the
// descriptor turning readable ends it.
TEST(LinuxHostRelease, AWaitOnADescriptorSleepsPastKeysAndEndsWhenItIsReadable) {
  Caller caller;
  SocketPair& line = caller.line;
  auto& [link, console, clock, host] = caller.node;
  ASSERT_EQ(::write(line.fd[1], "ab", 2), 2);
  usleep(10000);
  ASSERT_TRUE(link.bytesWaiting());
  link.readByte();  // "b" in the link's buffer
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  host.wakeOnReadable(ready[0]);
  clock.waitTicks(Ticks{1});
  const TickCount tick = clock.readTicks();
  host.releaseSlice(tick + Ticks{3});
  EXPECT_EQ(clock.readTicks(), tick + Ticks{3}) << "the keys did not wake it";

  std::thread taken([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
  });
  host.releaseSlice(clock.readTicks() + seconds(10));
  taken.join();
  EXPECT_LT(clock.readTicks().since(tick), Ticks{3} + seconds(10)) << "woken by the descriptor";
  host.wakeOnReadable(-1);
  EXPECT_EQ(link.readByte(), 'b') << "the type-ahead is the caller's still";
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace wishlizt
