/*
 * Runs the door's start and end on a fake platform: the labels of the banner, initDoor() and
 * exitDoor() by themselves, and whole runs through doorStart(). The tests set up the fake host,
 * console and link, let the code run, then read what was asked, drawn, sent and logged. Reactions
 * tied to sent text act in the middle of a run, to answer a prompt, keep a row that is soon
 * overwritten, or throw. endStatus() turns an end thrown as DoorEnd into the exit status the
 * checks compare.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/defaults.h"
#include "door/log.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "support/test_program.h"
#include "term/status.h"

namespace wishlizt {
namespace {

using testing::DoorOptions;
using testing::FakePlatform;
using testing::TempFolder;
using testing::TestDoor;

const std::string kFixtures = std::string(WISHLIZT_FIXTURES) + "/dropfiles/";

// Whole runs of the library's test door, which asks for Enter and ends
// through exitDoor, in an empty folder.
struct InEmptyFolder {
  // The folder must stay declared before `in`, because members are initialised in declaration
  // order and `in` reads folder.path().
  TempFolder folder;
  testing::InFolder in{folder.path()};
};

std::string doorSys(const std::string& graphics = "GR") {
  std::string bytes = testing::readFile(kFixtures + "door.sys");
  // The last "GR" line of the sample drop file is the one replaced. Two characters are swapped and
  // the line end stays, so the replacement may have another length; without such a line, replace()
  // would throw.
  const size_t at = bytes.rfind("GR\r\n");
  return bytes.replace(at, 2, graphics);
}

bool has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// What the door asked the host, a question asked again at once counted
// once: start-up is pinned to the order of its questions, not their number.
std::vector<std::string> questions(const std::vector<std::string>& asked) {
  std::vector<std::string> out;
  for (const std::string& q : asked)
    if (out.empty() || out.back() != q) out.push_back(q);
  return out;
}

// The door's run; `err` gets its log, and nothing may reach standard error
// past the log's own sink.
int runDoor(FakePlatform& fake, const std::vector<std::string>& args, std::string* err = nullptr) {
  ::testing::internal::CaptureStderr();
  // Standard error is captured around the whole run, so a message written there directly fails the
  // calling test even when its own checks pass.
  const int status = doorStart(fake.platform(), args, testing::testProgram());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  if (err != nullptr) *err = fake.log.text();
  return status;
}

TEST(Labels, Emulation) {
  struct Case {
    const char* flag;
    const char* label;
  };
  // These results follow the order of the text, not a number: "2X", "9" and "\xFE" sort after "2"
  // and get the AVATAR label, while "10" sorts before "2", is not "1", and gets nothing. Blanks
  // are not trimmed, so " 1" and "1 " get nothing either.
  const Case cases[] = {{"0", "(ASCII)"},    {"1", " (ANSI)"},  {"2", "  (AVT)"}, {"9", "  (AVT)"},
                        {"\xFE", "  (AVT)"}, {"2X", "  (AVT)"}, {"", ""},         {"10", ""},
                        {"-1", ""},          {" 1", ""},        {"1 ", ""}};
  for (const Case& c : cases) EXPECT_EQ(emulationLabel(c.flag), c.label) << '"' << c.flag << '"';
}

TEST(Labels, MultitaskerAndLayOver) {
  const char* tags[] = {" (DOS)", " (WIN)", "  (DV)", "(DDOS)", " (PCM)", "(OS/2)", " (DOS)"};
  for (int16_t code = 0; code <= 6; ++code) EXPECT_EQ(multitaskerLabel(code), tags[code]) << code;
  // A code below the table falls back to the first label.
  EXPECT_EQ(multitaskerLabel(-1), " (DOS)");

  // The library's banner: a blank, its name and version, blanks to column 80.
  Text banner = entry(defaultDoorTexts(CallerInfo{}), DoorText::Banner);
  // The text takes 27 characters and the 53 blanks bring it to 80, the width that layOver() must
  // keep.
  EXPECT_EQ(banner, " Wishlizt door library 1.11" + std::string(53, ' '));
  // Columns count from 1. The seven characters of " (ANSI)" fill 66 to 72 and the six of " (WIN)"
  // fill 74 to 79, so 73 and 80 stay blank and the tail from offset 65 has 15 characters.
  layOver(banner, " (ANSI)", 66);
  layOver(banner, " (WIN)", 74);
  EXPECT_EQ(banner.substr(65), " (ANSI)  (WIN) ");
  // From column 76 there is room for five characters, so "FGH" is cut off instead of lengthening
  // the banner.
  layOver(banner, "ABCDEFGH", 76);
  EXPECT_EQ(banner.size(), 80u) << "the entry keeps its length";
  EXPECT_EQ(banner.substr(75), "ABCDE");
}

// A run on the fakes with the caller's tables, ready for initDoor.
struct Init {
  // The caller is kept apart from the session until start() copies it in, so a test may still
  // change init.caller after construction. A change made to run.caller before start() would be
  // overwritten.
  explicit Init(CallerInfo who) : caller(std::move(who)) {}
  CallerInfo caller;
  FakePlatform fake;
  // Built from `fake`, which therefore has to be declared above it.
  Session run{fake.platform()};
  // Filled in by initDoor(): the tests expect 0 for the driver, 1 for the UART and -1 for local
  // mode. As it starts at 0, the driver's value alone would not show that it was written; linkMode
  // is checked beside it.
  int16_t linkSelect = 0;

  void start(DoorSettings settings = defaultDoorSettings()) {
    run.caller = caller;
    int16_t irq = 0;
    initDoor(run, defaultDoorTexts(caller), settings, linkSelect, 2, irq);
  }
};

CallerInfo remoteCaller() { return {"Anne", "2400 Baud", "1", "20", "10", "1", ""}; }

TEST(InitDoor, DriverOnTheStreams) {
  Init init(remoteCaller());
  init.start();
  const Session& run = init.run;
  EXPECT_EQ(init.fake.link.calls, std::vector<std::string>{"open(handed)"});
  // questions() folds immediate repeats, so initDoor() may poll the same thing twice in a row, but
  // a question that comes back later would still show.
  EXPECT_EQ(questions(init.fake.host.asked), (std::vector<std::string>{"multitasker", "driverHoldsLine"}))
      << "the probe comes after the multitasker test";
  EXPECT_EQ(init.linkSelect, 0);
  EXPECT_EQ(run.call.linkMode, LinkMode::Driver);
  EXPECT_FALSE(run.term.status.localMode);
  EXPECT_EQ(run.term.texts[tableIndex(DoorText::BaudText)], "2400 Baud (Fossil)");
  // Offset 41 is column 42 of the status row, where the 18 characters of the link text begin.
  EXPECT_EQ(init.fake.console.row(25).substr(41, 18), "2400 Baud (Fossil)");
  EXPECT_FALSE(has(init.fake.console.calls, "startDisplay")) << "the caller owns the streams";
  EXPECT_EQ(run.term.emulation, Emulation::Ansi);
  EXPECT_EQ(run.call.inactivitySeconds, 120);
  EXPECT_EQ(run.term.status.timeLimitTicks, minutes(20) - seconds(1));
  // Comparing everything sent also rules out the banner and the status row, which are drawn on the
  // sysop's side alone.
  EXPECT_EQ(init.fake.link.sent, "\x1b[0m\x1b[2J") << "the only output is the screen clear";
}

TEST(InitDoor, NoDriverTakesTheUart) {
  Init init(remoteCaller());
  init.fake.host.driver = false;
  init.start();
  // The device comes from port "1" of remoteCaller(), which is ttyS0 here: the port counts from 1
  // and the device from 0.
  EXPECT_EQ(init.fake.link.calls, std::vector<std::string>{"open(device /dev/ttyS0 rts/cts)"});
  EXPECT_EQ(init.linkSelect, 1);
  EXPECT_EQ(init.run.call.linkMode, LinkMode::Uart);
  EXPECT_EQ(init.run.term.texts[tableIndex(DoorText::BaudText)], "2400 Baud");
  EXPECT_TRUE(has(init.fake.console.calls, "startDisplay")) << "the node's terminal is the sysop's";
}

TEST(InitDoor, OnlyAHeadlessConsoleOffersTheMonitor) {
  struct Case {
    const char* what;
    const char* port;
    bool driver, display;
    const char* linkText;  // "" when no monitor is offered
  };
  // With the caller on the streams a monitor is offered even though display is true, since that
  // terminal is the caller's. On the UART it depends on display, and local mode offers none.
  for (const Case& c :
       {Case{"caller on the streams", "1", true, true, "2400 Baud (Fossil)"},
        Case{"UART, sysop's terminal", "1", false, true, ""}, Case{"UART, no terminal", "1", false, false, "2400 Baud"},
        Case{"local mode", "0", true, true, ""}}) {
    SCOPED_TRACE(c.what);
    CallerInfo caller = remoteCaller();
    caller.comPort = c.port;
    caller.node = "3";
    Init init(caller);
    // The leading blanks are deliberate: the monitor is expected to get the path without them.
    init.run.commandLine = "  nodes/door.sys";
    init.fake.host.driver = c.driver;
    init.fake.console.display = c.display;
    init.start();
    const std::vector<RunRecord>& m = init.fake.console.monitors;
    if (std::string(c.linkText).empty()) {
      EXPECT_TRUE(m.empty());
      continue;
    }
    // The size is asserted, not just expected, because m[0] is read right after it.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].callerName, "Anne");
    EXPECT_EQ(m[0].dropFile, "nodes/door.sys") << "as the board gave it";
    EXPECT_EQ(m[0].node, "3");
    EXPECT_EQ(m[0].linkText, c.linkText);
  }
}

// The drop file's own node first; --node stands in where it names none,
// for the monitor and the sysop's log alike.
TEST(InitDoor, TheNodeOptionNamesANodeTheDropFileLeavesOut) {
  for (const auto& [fromFile, want] : {std::pair{"", "7"}, std::pair{"3", "3"}}) {
    CallerInfo caller = remoteCaller();
    caller.node = fromFile;
    Init init(caller);
    init.run.options.node = "7";
    init.fake.console.display = false;
    init.start();
    ASSERT_EQ(init.fake.console.monitors.size(), 1u);
    EXPECT_EQ(init.fake.console.monitors[0].node, want);
    sysopLog(init.run, LogLevel::Info, "x");
    EXPECT_EQ(init.fake.log.lines.back().second, sysopLine(want, "Anne", "x"));
  }
}

TEST(InitDoor, LocalModeForAnyPortThatIsNotANumber) {
  // "COM1" is a port name to a reader but not a number, so it ends in local mode like "0" and the
  // empty string.
  for (const char* port : {"0", "", "X", "COM1"}) {
    CallerInfo caller = remoteCaller();
    caller.comPort = port;
    Init init(caller);
    init.start();
    EXPECT_TRUE(init.run.term.status.localMode) << port;
    // The value must have been written by initDoor(), as Init starts it at 0.
    EXPECT_EQ(init.linkSelect, -1) << port;
    EXPECT_EQ(init.run.call.linkMode, LinkMode::Local) << port;
    EXPECT_FALSE(has(init.fake.host.asked, "driverHoldsLine")) << "no probe in local mode";
    EXPECT_EQ(init.fake.link.calls, std::vector<std::string>{"open(none)"});
    EXPECT_TRUE(has(init.fake.console.calls, "startDisplay"));
    EXPECT_EQ(init.fake.console.row(25).substr(41, 10), "Local Mode");
  }
}

TEST(InitDoor, LocalModeWithoutATerminalIsRefused) {
  Init init(remoteCaller());
  init.caller.comPort = "0";
  init.fake.console.display = false;
  // start() is expected to throw its end. endStatus() catches it and gives the status, and would
  // give -1 if start() simply returned.
  const int status = testing::endStatus(init.run, [&] { init.start(); });
  const std::string err = init.fake.log.text();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
  // One newline means one log line, so the refusal is not reported twice.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(InitDoor, HeadlessUartRunsOn) {
  // The same missing terminal that stops a local run is accepted here, since the caller has a line
  // of their own.
  Init init(remoteCaller());
  init.fake.host.driver = false;
  init.fake.console.display = false;
  EXPECT_NO_THROW(init.start());
  EXPECT_EQ(init.run.call.linkMode, LinkMode::Uart);
}

TEST(InitDoor, TextRowsAndEmulation) {
  {
    Init init(remoteCaller());
    auto settings = defaultDoorSettings();
    // With 25 rows of text the window takes the rows the status area would use, so the area is
    // switched off and the window's bottom moves from 23 to 25.
    settings[tableIndex(DoorSetting::TextRows)] = 25;
    init.start(settings);
    EXPECT_EQ(init.run.term.status.textRows, 25);
    EXPECT_EQ(init.run.term.settings[tableIndex(DoorSetting::StatusArea)], 0) << "no status area";
    EXPECT_EQ(init.run.term.screen.bottom, 25);
  }
  {
    Init init(remoteCaller());
    init.caller.ansiFlag = "2";
    init.start();
    EXPECT_EQ(init.run.term.emulation, Emulation::Avatar);
    EXPECT_EQ(init.run.term.status.textRows, 23);
    EXPECT_EQ(init.run.term.screen.bottom, 23);
  }
  {
    Init init(remoteCaller());
    init.caller.ansiFlag = "";
    auto settings = defaultDoorSettings();
    // An empty flag alone gives no emulation; with AvatarLocal at 0 the local screen must not
    // interpret AVATAR codes either.
    settings[tableIndex(DoorSetting::AvatarLocal)] = 0;
    init.start(settings);
    EXPECT_FALSE(init.run.term.screen.avatarOn);
    EXPECT_EQ(init.run.term.emulation, Emulation::Ascii);
  }
}

// What the end notice found when exitDoor ran it.
struct AtNotice {
  // Copies taken from inside the end notice, because exitDoor() goes on to change both the screen
  // and the link before the test can look.
  std::string statusRow;
  std::vector<std::string> linkCalls;
  bool screenBlank = false;
};
// Shared through a global since probeNotice() is a plain function and can capture nothing. A test
// clears it just before the exit, or it would see the values of an earlier one.
AtNotice gAtNotice;

void probeNotice(Session& run) {
  // The casts hold only for a session built on FakePlatform, whose console and link are these
  // fakes.
  auto& console = static_cast<testing::FakeConsole&>(run.console());
  gAtNotice.statusRow = console.row(25);
  gAtNotice.linkCalls = static_cast<testing::FakeLink&>(run.link()).calls;
  gAtNotice.screenBlank = true;
  // The result is joined over every row, status rows included, so one leftover character anywhere
  // makes it false.
  for (int r = 1; r <= kScreenRows; ++r)
    gAtNotice.screenBlank = gAtNotice.screenBlank && console.row(r) == Text(80, ' ');
  // The real notice runs last, as its own text would spoil the check for a blank screen.
  testing::testDoorEndNotice(run);
}

int exitStatus(Session& run) {
  // A status of 0 here also proves that exitDoor() threw its end, because a plain return would
  // give -1.
  return testing::endStatus(run, [&] { exitDoor(run); });
}

TEST(ExitDoor, Remote) {
  for (const int16_t emulation : {int16_t{0}, int16_t{1}, int16_t{2}}) {
    TestDoor door({.emulation = emulation});
    door.run.endNotice = &probeNotice;
    door.run.endNoticeEnabled = true;
    // Draws a status area first, so that the end line has something to replace on row 25.
    refreshStatus(door.run, 1);
    gAtNotice = {};
    EXPECT_EQ(exitStatus(door.run), 0);
    // An ASCII caller (emulation 0) gets no colour reset, since the escape sequence would appear
    // as text on their screen.
    EXPECT_EQ(door.fake.link.sent, emulation == 0 ? "" : "\x1b[0m") << emulation;
    EXPECT_NE(gAtNotice.statusRow.find("  Returning to BBS..."), std::string::npos) << gAtNotice.statusRow;
    EXPECT_TRUE(gAtNotice.linkCalls.empty()) << "closed after the end line";
    EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"close"});
    // Row 1 is the 15 characters of the notice and 65 blanks. The loop below runs through the
    // status rows as well, so the end line seen during the notice must be gone by now.
    EXPECT_EQ(door.fake.console.row(1), std::string(testing::kTestDoorEnd) + std::string(65, ' '));
    for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(door.fake.console.row(r), std::string(80, ' ')) << r;
  }
}

TEST(ExitDoor, LocalClearsTheScreenAndKeepsTheLinkAlone) {
  TestDoor door({.local = true});
  door.run.endNotice = &probeNotice;
  door.run.endNoticeEnabled = true;
  refreshStatus(door.run, 1);
  // Puts text in the window, so that a blank screen at the notice proves a clear and not merely
  // that nothing was drawn.
  door.fake.console.writeText("sysop's screen", 5, 3, 7);
  gAtNotice = {};
  EXPECT_EQ(exitStatus(door.run), 0);
  EXPECT_TRUE(gAtNotice.screenBlank) << "cleared, no status message";
  EXPECT_TRUE(door.fake.link.calls.empty()) << "no close in local mode";
  EXPECT_EQ(door.fake.console.row(1).substr(0, 15), testing::kTestDoorEnd);
  // The cursor is left under the notice, at the start of row 2, so that what follows on the
  // sysop's terminal does not overwrite it.
  EXPECT_EQ(door.fake.console.cursorRow(), 2);
  EXPECT_EQ(door.fake.console.cursorCol(), 1);
}

TEST(ExitDoor, UartIsClosedAndDisabledNoticeSkipped) {
  TestDoor door;
  door.run.call.linkMode = LinkMode::Uart;
  door.run.endNotice = &testing::testDoorEndNotice;
  door.run.endNoticeEnabled = false;
  EXPECT_EQ(exitStatus(door.run), 0);
  EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"close"});
  // With endNoticeEnabled false the notice is not run even though endNotice is set, so row 1 stays
  // blank.
  EXPECT_EQ(door.fake.console.row(1), std::string(80, ' '));
}

TEST(DoorStart, RemoteRunInOrder) {
  InEmptyFolder here;
  FakePlatform fake;
  fake.host.multitaskerCode = 1;  // Windows
  std::string banner;
  // The first screen clear comes after the first status draw.
  fake.link.when("\x1b[2J", [&] { banner = fake.console.row(24); });
  fake.link.whenSentFeed("Press [Enter]", "\r");
  const std::string path = here.folder.write("DOOR.SYS", doorSys());
  EXPECT_EQ(runDoor(fake, {path}), 0);

  // The same layout as in the layOver() test, here produced by a whole run: emulation at column
  // 66, multitasker at column 74.
  EXPECT_EQ(banner.substr(65), " (ANSI)  (WIN) ");
  const std::vector<std::string> link = fake.link.calls;
  ASSERT_GE(link.size(), 2u);
  EXPECT_EQ(link[0], "open(handed)");
  EXPECT_EQ(link.back(), "close");
  // The link is closed once in the whole run, however many steps the end goes through.
  EXPECT_EQ(std::count(link.begin(), link.end(), "close"), 1);
  EXPECT_EQ(questions(fake.host.asked), (std::vector<std::string>{"multitasker", "driverHoldsLine"}))
      << "the banner's host first, then the driver probe";
  EXPECT_TRUE(fake.console.cursorVisible());
  const std::string& sent = fake.link.sent;
  // The reset is four bytes long, so the comparison covers exactly the end of the output.
  EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b[0m") << "the reset text is the last the caller gets";
  EXPECT_EQ(fake.console.row(1).substr(0, 15), testing::kTestDoorEnd);
}

TEST(DoorStart, LocalRun) {
  InEmptyFolder here;
  FakePlatform fake;
  // In local mode the Enter comes from the console. It can be typed before the run starts, and the
  // link carries nothing in either direction.
  fake.console.type("\r");
  EXPECT_EQ(runDoor(fake, {}), 0);
  EXPECT_EQ(fake.link.calls, std::vector<std::string>{"open(none)"});
  EXPECT_FALSE(has(fake.host.asked, "driverHoldsLine"));
  EXPECT_EQ(fake.link.sent, "");
  EXPECT_EQ(fake.console.row(1).substr(0, 15), testing::kTestDoorEnd);
  for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(fake.console.row(r), std::string(80, ' ')) << r;
}

// The ends a sysop counts get a line each, at info priority; the sysop's
// own ends and the orderly ones none.
TEST(FinishEnd, TheCallersEndsAreLoggedAtInfo) {
  struct Case {
    EndReason reason;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {EndReason::TimeUp, "ended: the caller's time ran out"},
      {EndReason::Inactivity, "ended: the caller was inactive too long"},
      {EndReason::CarrierLost, "ended: the caller's carrier was lost"},
      {EndReason::SysopHangUp, ""},
      {EndReason::SysopExit, ""},
      {EndReason::Finished, ""},
  };
  for (const Case& c : cases) {
    testing::TestDoor door;
    // The end is thrown directly, so the log line depends on the reason alone and not on the guard
    // that would have raised it. The status is 0 for all six reasons.
    EXPECT_EQ(testing::endStatus(door.run, [&] { throw DoorEnd{c.reason}; }), 0);
    if (std::string(c.line).empty()) {
      EXPECT_TRUE(door.fake.log.lines.empty()) << door.fake.log.text();
      continue;
    }
    ASSERT_EQ(door.fake.log.lines.size(), 1u) << door.fake.log.text();
    EXPECT_EQ(door.fake.log.lines[0].first, LogLevel::Info);
    // The node is the empty string because this door names none in its drop file or options.
    EXPECT_EQ(door.fake.log.lines[0].second, sysopLine("", "Test Caller", c.line));
  }
}

TEST(DoorStart, AnUnknownCharsetIsLoggedAndTakenAsCp437) {
  InEmptyFolder here;
  FakePlatform fake;
  fake.link.whenSentFeed("Press [Enter]", "\r");
  EXPECT_EQ(runDoor(fake, {"--charset=cbm-ascii", here.folder.write("DOOR.SYS", doorSys())}), 0);
  // The warning has to be the first line of the log, and the run still finishes with status 0.
  ASSERT_FALSE(fake.log.lines.empty());
  EXPECT_EQ(fake.log.lines[0].first, LogLevel::Warning);
  EXPECT_NE(fake.log.lines[0].second.find(": --charset cbm-ascii names no character set; using cp437"),
            std::string::npos)
      << fake.log.lines[0].second;
}

TEST(DoorStart, TheLogFileOptionReachesTheLog) {
  InEmptyFolder here;
  FakePlatform fake;
  fake.link.whenSentFeed("Press [Enter]", "\r");
  EXPECT_EQ(runDoor(fake, {"--log=/var/log/board.log", here.folder.write("DOOR.SYS", doorSys())}), 0);
  EXPECT_EQ(fake.log.file, "/var/log/board.log");
}

TEST(DoorStart, LocalWithoutATerminalEndsWithStatusOne) {
  FakePlatform fake;
  fake.console.display = false;
  std::string err;
  // No arguments means local mode, so no drop file or folder is needed here. The refusal is found
  // in the log, as runDoor() lets nothing else reach standard error.
  EXPECT_EQ(runDoor(fake, {}, &err), 1);
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
}

TEST(DoorStart, NoLabelForAnAsciiCaller) {
  InEmptyFolder here;
  FakePlatform fake;
  std::string banner;
  // A form feed is the screen clear of an ASCII caller. The reaction keeps the banner and then
  // ends the run by itself, and the unusual status 7 shows that the end came from here.
  fake.link.when("\x0c", [&] {
    banner = fake.console.row(24);
    throw DoorEnd{EndReason::Finished, 7};
  });
  EXPECT_EQ(runDoor(fake, {here.folder.write("DOOR.SYS", doorSys("NG"))}), 7);
  // The empty emulation label leaves its seven columns blank. With column 73 and the blank that
  // opens " (DOS)" that makes nine blanks before the bracket.
  EXPECT_EQ(banner.substr(65), std::string(9, ' ') + "(DOS) ");
}

TEST(DoorStart, DropFileFailures) {
  TempFolder folder;
  FakePlatform fake;
  // A drop file that cannot be found ends the run with status 0 and one log line, while one that
  // is too short gives status 1. In both cases the link is not touched.
  EXPECT_EQ(runDoor(fake, {folder.path().string() + "/nothere.sys"}), 0);
  EXPECT_EQ(fake.log.lines.size(), 1u);
  EXPECT_TRUE(fake.link.calls.empty());

  FakePlatform shortRun;
  std::string err;
  EXPECT_EQ(runDoor(shortRun, {folder.write("DOOR.SYS", "COM1:\r\n2400\r\n")}, &err), 1);
  // The file written above has two lines, and the message names both that count and the number
  // required.
  EXPECT_NE(err.find("ends at line 2 and 20 lines are needed"), std::string::npos) << err;
  EXPECT_TRUE(shortRun.link.calls.empty());
}

// Whatever answers before a run starts speaks as the program on top.
TEST(DoorStart, TheCommandLineIsAnsweredInTheProgramsName) {
  // Uses a program of its own in place of the test door, to show that name, version and
  // description come from DoorProgram and not from the library.
  DoorProgram notes;
  notes.identity = {"notes", "notes-door", ".notes"};
  notes.description = "A door that keeps one note.";
  notes.version = "0.3";
  FakePlatform fake;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(doorStart(fake.platform(), {"--version"}, notes), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "notes 0.3\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(doorStart(fake.platform(), {"--help"}, notes), 0);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout().rfind("Usage: notes [OPTIONS] [--] [DROPFILE]\nA door that keeps", 0),
      0u);
  ::testing::internal::CaptureStderr();
  // A wrong option is the one case here with status 2 and with text on standard error, so this
  // call goes to doorStart() directly: runDoor() would reject that output.
  EXPECT_EQ(doorStart(fake.platform(), {"--frobnicate"}, notes), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "notes: unknown option --frobnicate (see notes --help)\n");
  EXPECT_TRUE(fake.link.calls.empty());
}

TEST(DoorStart, ErrorTrapEndsSilentlyWithOneLine) {
  InEmptyFolder here;
  const std::string path = here.folder.write("DOOR.SYS", doorSys());
  {
    FakePlatform fake;
    // The exception leaves the link's send while the screen is being cleared, so the failure
    // strikes in the middle of start-up, after the log and the link are in use.
    fake.link.when("\x1b[2J", [] { throw std::runtime_error("REQ.DAT ends at line 9 where 22 lines are needed"); });
    std::string err;
    EXPECT_EQ(runDoor(fake, {path}, &err), 0);
    // Compared from ": ended" to the end of the log, which also shows that no second line follows.
    EXPECT_EQ(err.substr(err.find(": ended")),
              ": ended by the error trap: REQ.DAT ends at line 9 where 22 lines are needed\n");
    EXPECT_EQ(fake.log.lines[0].first, LogLevel::Error);
    EXPECT_EQ(fake.link.sent, "\x1b[0m\x1b[2J") << "no reset text, nothing after the failure";
    EXPECT_FALSE(has(fake.link.calls, "close"));
    EXPECT_EQ(fake.console.row(1).find("Terminated"), std::string::npos);
  }
  {
    FakePlatform fake;
    // An int is not a std::exception and carries no message, so the trap has to catch it
    // separately and log a general text, still in one line.
    fake.link.when("\x1b[2J", [] { throw 42; });
    std::string err;
    EXPECT_EQ(runDoor(fake, {path}, &err), 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(": ended by the error trap: an unexpected failure"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace wishlizt
