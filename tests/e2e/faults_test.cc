// The real binary loses nothing when the call ends under it: the caller
// hangs up, or the board sends SIGTERM or SIGHUP, at every place the door
// waits. Each end gives status 0 promptly, leaves REQ.DAT byte for byte as it
// was and leaves no process behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

enum class Wait { InfoSending, InfoPaused, EnterAfterInfo, Refusal, Menu, Describe, Row, NotYours };
enum class End { HangUp, Sigterm, Sighup };

struct FaultCase {
  std::string name;
  Wait wait;
  End end;
  Line line;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// INFO.ANS large enough that the door is still sending it when the caller
// acts: more than any socket or pty buffer holds.
std::string bigInfoScreen(const NodeFolder& node) {
  const std::string one = node.read("INFO.ANS");
  std::string big;
  while (big.size() < 1500000) big += one;
  return big;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Drives the caller to the wait; the caller "Jane Doe" owns no row.
void reach(Wait wait, DoorProcess& door, const NodeFolder& node) {
  switch (wait) {
    case Wait::InfoSending:
      ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received();
      return;
    case Wait::InfoPaused:
      ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received();
      door.send("P");
      // The pause has taken hold once the output stops.
      door.drain(400ms);
      return;
    case Wait::Refusal:
      ASSERT_TRUE(door.waitFor("Sorry, you need ANSI or AVATAR capabilities to run this door.\r\n"))
          << door.received();
      door.drain(100ms);
      return;
    default:
      break;
  }
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  if (wait == Wait::EnterAfterInfo) return;
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << door.received();
  if (wait == Wait::Menu) return;
  if (wait == Wait::Describe) {
    door.send(" \r");
    ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
    door.send("half a wi");
    ASSERT_TRUE(door.waitFor("half a wi")) << door.received();
    return;
  }
  door.send("  \r");
  ASSERT_TRUE(door.waitFor("What row (1-11) ")) << door.received();
  door.send("3");
  ASSERT_TRUE(door.waitFor("\x1b[2D" "3")) << door.received();
  if (wait == Wait::Row) return;
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Not your request!\r\nPress [Enter] to continue.\r\n")) << door.received();
}

TEST_P(Faults, NothingIsLost) {
  const FaultCase& c = GetParam();
  NodeFolder node;
  setUpBoard(node);
  if (c.wait == Wait::InfoSending || c.wait == Wait::InfoPaused) node.write("INFO.ANS", bigInfoScreen(node));
  node.write("DOOR.SYS", doorSys("JANE DOE", 20, "10", c.wait == Wait::Refusal ? "NG" : "GR"));
  const std::set<std::string> before = node.names();

  DoorProcess door(node.path(), {"DOOR.SYS"}, c.line);
  ASSERT_NO_FATAL_FAILURE(reach(c.wait, door, node));
  const auto start = std::chrono::steady_clock::now();
  switch (c.end) {
    case End::HangUp: door.hangUp(); break;
    case End::Sigterm: door.signal(SIGTERM); break;
    case End::Sighup: door.signal(SIGHUP); break;
  }
  const int status = door.wait(5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  EXPECT_EQ(status, 0) << door.errors();
  // The carrier-loss end pauses about a second before it lets go.
  EXPECT_LT(took.count(), 2500) << "ms from the end of the call to the door's exit";
  EXPECT_TRUE(door.nothingLeftBehind());
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
  // No temporary file of a rewrite is left beside it.
  for (const std::string& name : node.names()) {
    if (before.count(name) == 0 && name != ".REQ.DAT.lock") {
      EXPECT_NE(name.rfind(".REQ.DAT.", 0), 0u) << name;
    }
  }
}

std::vector<FaultCase> allCases() {
  static const std::pair<const char*, Wait> waits[] = {
      {"InfoSending", Wait::InfoSending}, {"InfoPaused", Wait::InfoPaused}, {"EnterAfterInfo", Wait::EnterAfterInfo},
      {"Refusal", Wait::Refusal},         {"Menu", Wait::Menu},             {"Describe", Wait::Describe},
      {"Row", Wait::Row},                 {"NotYours", Wait::NotYours}};
  static const std::pair<const char*, End> ends[] = {
      {"HangUp", End::HangUp}, {"Sigterm", End::Sigterm}, {"Sighup", End::Sighup}};
  static const std::pair<const char*, Line> lines[] = {{"Socketpair", Line::SocketPair}, {"Pty", Line::Pty}};
  std::vector<FaultCase> out;
  for (const auto& [wn, w] : waits) {
    for (const auto& [en, e] : ends) {
      for (const auto& [ln, l] : lines) {
        out.push_back(FaultCase{std::string(wn) + "_" + en + "_" + ln, w, e, l});
      }
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(AtEveryWait, Faults, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace wishlizt::e2e
