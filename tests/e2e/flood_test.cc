// A caller that floods the door with megabytes at the menu or in a field:
// the door does not grow with what it is sent, and its guards still end
// the call promptly on SIGTERM or a hang-up; and one who never reads.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

enum class Where { Menu, Field };
enum class Stop { Sigterm, HangUp };

struct FloodCase {
  const char* name;
  Where where;
  Line line;
  Stop stop;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class Flood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Flood, NeitherGrowsNorStalls) {
  const FloodCase& c = GetParam();
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  DoorProcess door(node.path(), {"DOOR.SYS"}, c.line);
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << door.received();
  // Keys the bar or the full field take without a word: nothing to read back.
  std::string chunk;
  if (c.where == Where::Field) {
    door.send(" \r");
    ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
    door.send(std::string(46, 'w'));
    ASSERT_TRUE(door.waitFor(std::string(46, 'w'))) << door.received();
    while (chunk.size() < 65536) chunk += "flood of wishes, all too long for the field ";
  } else {
    // No ESC: each one waits a tick for the rest of a cursor key.
    while (chunk.size() < 65536) chunk += "x9q\x01\x7f";
  }
  door.drain(100ms);
  const long startKb = door.peakMemoryKb();
  ASSERT_GT(startKb, 0);

  // A fixed amount with a deadline far beyond any load: the door must take
  // all of it, however slowly this build runs.
  constexpr size_t kFlood = 1u << 20;
  size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (sent < kFlood && std::chrono::steady_clock::now() < until) sent += door.sendUntil(chunk, until);
  const long peakKb = door.peakMemoryKb();
  std::cout << c.name << ": " << sent / 1024 << " kB sent, peak memory " << startKb << " kB -> " << peakKb << " kB\n";
  EXPECT_GE(sent, kFlood) << "the door stopped taking input";
  // A door that kept what it was sent would grow by about as much.
  EXPECT_LT(peakKb - startKb, static_cast<long>(sent / 1024 / 2)) << "the door grew with the flood";

  // More is still waiting in the line when the call ends.
  const auto start = std::chrono::steady_clock::now();
  if (c.stop == Stop::Sigterm) door.signal(SIGTERM);
  else door.hangUp();
  EXPECT_EQ(door.wait(5s), 0) << door.errors();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
            2500);
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
}

INSTANTIATE_TEST_SUITE_P(
    Callers, Flood,
    ::testing::Values(FloodCase{"MenuSocketpairSigterm", Where::Menu, Line::SocketPair, Stop::Sigterm},
                      FloodCase{"MenuPtyHangUp", Where::Menu, Line::Pty, Stop::HangUp},
                      FloodCase{"FieldSocketpairHangUp", Where::Field, Line::SocketPair, Stop::HangUp},
                      FloodCase{"FieldPtySigterm", Where::Field, Line::Pty, Stop::Sigterm}),
    [](const auto& p) { return std::string(p.param.name); });

// A caller who keeps pressing a key that redraws the bar and never reads
// fills the line. The door then waits for room, and that wait runs the
// guards as any other: the time limit ends the call, as does the caller
// hanging up. The sysop's clock key spends the caller's minute, so the
// time limit comes in seconds.
struct StuckCase {
  const char* name;
  Line line;
  bool hangUp;
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class NeverReading : public ::testing::TestWithParam<StuckCase> {};

TEST_P(NeverReading, TheCallStillEnds) {
  const StuckCase& c = GetParam();
  NodeFolder node;
  setUpCall(node, "JANE DOE", 1);
  DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"}, c.line);
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << door.received();

  // From here on nothing is read. Spaces until the door takes no more: its
  // line is full and it has stopped reading.
  const std::string spaces(4096, ' ');
  const auto start = std::chrono::steady_clock::now();
  auto lastTaken = start;
  for (auto now = start; !door.exited() && now - lastTaken <= 1s && now - start < 30s;
       now = std::chrono::steady_clock::now()) {
    if (door.sendNeverReading(spaces, now + 100ms) > 0) lastTaken = now;
  }
  ASSERT_FALSE(door.exited()) << "ended before its time";
  if (c.hangUp) {
    const auto hungUp = std::chrono::steady_clock::now();
    door.hangUp();
    EXPECT_EQ(door.wait(10s), 0) << door.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 5s);
  } else {
    EXPECT_GT(takeTimeUntilTheEnd(door, node), 0) << "no watcher took the keyboard";
    EXPECT_EQ(door.wait(10s), 0) << door.errors();
    EXPECT_NE(node.read("sysop.log").find(": ended: the caller's time ran out"), std::string::npos)
        << node.read("sysop.log");
  }
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
}

INSTANTIATE_TEST_SUITE_P(Callers, NeverReading,
                         ::testing::Values(StuckCase{"SocketpairTimeLimit", Line::SocketPair, false},
                                           StuckCase{"PtyTimeLimit", Line::Pty, false},
                                           StuckCase{"SocketpairHangUp", Line::SocketPair, true},
                                           StuckCase{"PtyHangUp", Line::Pty, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace wishlizt::e2e
