// The real binary loses nothing when the call ends under it: the caller
// hangs up, or the board sends SIGTERM or SIGHUP, at every place the door
// waits. Each end gives status 0 promptly, leaves REQ.DAT byte for byte as it
// was and leaves no process behind. Every other signal either ends the run
// the same way or is disregarded, and none leaves the monitor's files.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "board/board.h"
#include "e2e/harness.h"
#include "platform/linux/monitor/folder.h"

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
    case Wait::InfoSending: ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received(); return;
    case Wait::InfoPaused:
      ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received();
      door.send("P");
      // The pause has taken hold once the output stops.
      door.drain(400ms);
      return;
    case Wait::Refusal:
      ASSERT_TRUE(door.waitFor("Sorry, you need ANSI or AVATAR capabilities to run this door.\r\n")) << door.received();
      door.drain(100ms);
      return;
    default: break;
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
  ASSERT_TRUE(door.waitFor("\x1b[2D"
                           "3"))
      << door.received();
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
  static const std::pair<const char*, Wait> waits[] = {{"InfoSending", Wait::InfoSending},
                                                       {"InfoPaused", Wait::InfoPaused},
                                                       {"EnterAfterInfo", Wait::EnterAfterInfo},
                                                       {"Refusal", Wait::Refusal},
                                                       {"Menu", Wait::Menu},
                                                       {"Describe", Wait::Describe},
                                                       {"Row", Wait::Row},
                                                       {"NotYours", Wait::NotYours}};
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
                         [](const auto& p) { return p.param.name; });

namespace fs = std::filesystem;

const std::string kCarrierEnd = ": ended: the caller's carrier was lost\n";

struct SignalCase {
  int sig;
  bool ends;  // through the door's own end; else disregarded
};

bool monitorFilesGone(const NodeFolder& node, pid_t pid) {
  std::error_code ec;
  const fs::path folder = node.path() / kBoardIdentity.monitorFolder;
  return !fs::exists(folder / monitor::socketName(pid), ec) && !fs::exists(folder / monitor::recordName(pid), ec);
}

bool waitForRecord(const NodeFolder& node, pid_t pid) {
  const fs::path record = node.path() / kBoardIdentity.monitorFolder / monitor::recordName(pid);
  std::error_code ec;
  for (int i = 0; i < 500 && !fs::exists(record, ec); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(record, ec);
}

// The signal reaches a run at its menu, watched or not. One that ends it
// ends it as SIGTERM does; one that is disregarded leaves the call going.
void signalAtTheMenu(const SignalCase& c) {
  SCOPED_TRACE(strsignal(c.sig));
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  ASSERT_TRUE(waitForRecord(node, door.pid()));
  door.signal(c.sig);
  if (c.ends) {
    // Its wait wakes for it: the end comes after the carrier-loss pause,
    // not at the next thing the wait was due to do.
    EXPECT_EQ(door.wait(2500ms), 0) << door.errors();
  } else {
    door.drain(300ms);
    ASSERT_FALSE(door.exited());
    EXPECT_FALSE(monitorFilesGone(node, door.pid()));
    door.send("\r");  // No: the caller leaves as usual
  }
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(door.errors().find(kCarrierEnd) != std::string::npos, c.ends) << door.errors();
  EXPECT_TRUE(monitorFilesGone(node, door.pid()));
  EXPECT_TRUE(door.nothingLeftBehind());
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
}

TEST(Signals, EachEndsTheRunThroughItsEndOrIsDisregarded) {
  const SignalCase cases[] = {
      {SIGTERM, true}, {SIGHUP, true},   {SIGINT, true},   {SIGQUIT, true},  {SIGALRM, true},
      {SIGXCPU, true}, {SIGUSR1, false}, {SIGUSR2, false}, {SIGPROF, false}, {SIGVTALRM, false},
  };
  std::vector<std::thread> runs;
  for (const SignalCase& c : cases) runs.emplace_back([c] { signalAtTheMenu(c); });
  for (std::thread& t : runs) t.join();
}

// The wait for REQ.DAT's lock takes SIGALRM for its own turns: one sent
// from outside still ends the run, and a disregarded signal does not end
// the wait.
TEST(Signals, DuringTheWaitForTheLock) {
  const SignalCase cases[] = {{SIGALRM, true}, {SIGQUIT, true}, {SIGUSR1, false}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    const int lock = ::open((node.path() / ".REQ.DAT.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
    door.send("\r");
    const std::string screen = node.read("REQUEST.ANS");
    ASSERT_TRUE(door.waitFor(screen.substr(screen.size() - 12))) << door.received();
    door.drain(300ms);
    for (int i = 0; i < 3; ++i) {
      door.signal(c.sig);
      std::this_thread::sleep_for(20ms);
    }
    if (!c.ends) {
      door.drain(300ms);
      ASSERT_FALSE(door.exited());
      ::close(lock);
      EXPECT_TRUE(door.waitFor("Want to add a request?")) << door.received();
      door.send("\r");
    }
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(door.errors().find(kCarrierEnd) != std::string::npos, c.ends) << door.errors();
    EXPECT_TRUE(monitorFilesGone(node, door.pid()));
    if (c.ends) ::close(lock);
  }
}

}  // namespace
}  // namespace wishlizt::e2e
