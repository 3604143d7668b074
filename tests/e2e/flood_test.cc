// A caller that floods the door with megabytes at the menu or in a field:
// the door does not grow with what it is sent, and its guards still end
// the call promptly on SIGTERM or a hang-up.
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
  node.installDemo();
  node.write("REQ.DAT", sampleRequests());
  node.write("DOOR.SYS", doorSys("JANE DOE"));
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
  std::cout << c.name << ": " << sent / 1024 << " kB sent, peak memory " << startKb << " kB -> " << peakKb
            << " kB\n";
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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wishlizt::e2e
