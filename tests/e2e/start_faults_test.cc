// How the real binary is started, and what that may give whoever is on
// the line: a half-open pair of standard streams, a drop file that says
// "local", and a chat with a caller who has a great many minutes. A start
// refused before any caller is known says why on standard error.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "board/board.h"
#include "e2e/harness.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/monitor/client.h"
#include "platform/linux/monitor/folder.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// DOOR.SYS for Jane Doe with the given first line (the port).
std::string doorSysOn(const std::string& port, int minutes = 20) {
  const std::string d = doorSys("JANE DOE", minutes);
  return port + d.substr(d.find("\r\n"));
}

// Each refusal that comes before the drop file has named a caller: its line
// reaches standard error, whether that is a stream of its own or the line
// (nobody is on it yet to keep it from), and the log.
TEST(StartRefusals, EachSaysOnStandardErrorWhatIsWrong) {
  struct Case {
    const char* what;
    const char* dropFile;  // nullptr: none, local mode
    std::string contents;  // written as the drop file when not empty
    Stream output;
    int status;
    const char* shown;  // the door's own error line, or nullptr
    const char* said;   // the line for the log, after its board and node
  };
  const Case cases[] = {
      {"a drop file typed wrong", "nope/door.sys", "", Stream::Line, 0,
       "ERROR: NOPE/DOOR.SYS not found or BBS type not recognized.", "drop file nope/door.sys: no such file"},
      {"a drop file of no known kind", "caller.txt", "x\r\n", Stream::Line, 0,
       "ERROR: CALLER.TXT not found or BBS type not recognized.",
       "drop file caller.txt: its name is none of the kinds this door reads"},
      {"a short DOOR.SYS", "DOOR.SYS", "COM1:\r\n38400\r\n", Stream::Line, 1, nullptr, "drop file DOOR.SYS: "},
      {"an unreadable DOOR.SYS", "DOOR.SYS", doorSysOn("COM1:"), Stream::Line, 1, nullptr, "drop file DOOR.SYS"},
      {"output closed", "DOOR.SYS", doorSysOn("COM4:"), Stream::Closed, 1, nullptr,
       "standard input and output must both carry the caller, or neither be open"},
      {"local mode with no terminal", nullptr, "", Stream::Line, 1, nullptr,
       "local mode needs a terminal: start the door from one, or give it a drop file"},
  };
  for (const Case& c : cases) {
    for (const bool errorsOnLine : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (errorsOnLine ? ", standard error on the line" : ""));
      NodeFolder node;
      node.installDemo();
      if (!c.contents.empty()) node.write(c.dropFile, c.contents);
      Launch launch;
      launch.output = c.output;
      launch.errorsOnLine = errorsOnLine;
      launch.env = {"TERM"};
      if (std::string(c.what).starts_with("an unreadable")) {
        fs::permissions(node.path() / c.dropFile, fs::perms::none);
        // Root reads anything: the door runs as nobody in a folder of its own.
        if (geteuid() == 0) {
          ASSERT_EQ(chown(node.path().c_str(), 65534, 65534), 0);
          launch.uid = launch.gid = 65534;
        }
      }
      std::vector<std::string> args{logArg(node)};
      if (c.dropFile != nullptr) args.emplace_back(c.dropFile);
      DoorProcess door(node.path(), args, launch);
      EXPECT_EQ(door.wait(), c.status) << door.errors();
      door.drain(100ms);
      const std::string told = errorsOnLine ? door.received() : door.errors();
      if (errorsOnLine) {
        EXPECT_EQ(door.errors(), "");
      }
      if (c.shown != nullptr) {
        EXPECT_TRUE(told.starts_with(c.shown)) << told;
      }
      EXPECT_NE(told.find(std::string("wishlizt: board ") + fs::canonical(node.path()).string()), std::string::npos)
          << told;
      EXPECT_NE(told.find(c.said), std::string::npos) << told;
      EXPECT_NE(node.read("sysop.log").find(c.said), std::string::npos) << node.read("sysop.log");
    }
  }
}

// The sysop at a shell of his own types a path that is not there.
TEST(StartRefusals, AWrongPathTypedAtATerminalShowsTheErrorLine) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  NodeFolder node;
  node.installDemo();
  TmuxPane pane("cd '" + node.path().string() + "' && export TERM=screen PS1='READY$ ' && exec sh -i");
  ASSERT_TRUE(pane.waitFor("READY$")) << pane.capture();
  pane.sendKeys(std::string("-l '") + WISHLIZT_BINARY + " nope/door.sys; echo \"EXIT $?\"'");
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("EXIT 0")) << pane.capture();
  EXPECT_NE(pane.capture().find("ERROR: NOPE/DOOR.SYS not found or BBS type not recognized."), std::string::npos)
      << pane.capture();
}

TEST(StartStreams, OneStreamWithoutTheOtherIsAStartUpError) {
  struct Case {
    const char* what;
    Stream input, output;
  };
  const Case cases[] = {
      {"output closed", Stream::Line, Stream::Closed},
      {"input closed", Stream::Closed, Stream::Line},
      {"input on /dev/null", Stream::Null, Stream::Line},
      {"output on /dev/null", Stream::Line, Stream::Null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    // Should the door still reach for a port, let it be one that is rarely there.
    node.write("DOOR.SYS", doorSysOn("COM4:"));
    Launch launch;
    launch.input = c.input;
    launch.output = c.output;
    DoorProcess door(node.path(), {"DOOR.SYS"}, launch);
    EXPECT_EQ(door.wait(), 1);
    EXPECT_NE(door.errors().find("standard input and output must both carry the caller"), std::string::npos)
        << door.errors();
    EXPECT_EQ(door.drain(100ms), "");
  }
}

// A DOOR32.SYS names no port: where neither its handle nor the standard
// streams carry the caller, the door must not reach for /dev/ttyS0. In a
// mount namespace of its own a pty stands in for that port, so no real one
// is touched and whatever the door sent there would show.
TEST(StartStreams, ADoor32SysWithNoLineIsAStartUpErrorAndOpensNoPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to put a stand-in over /dev/ttyS0 in a mount namespace";
  if (std::system("unshare --mount true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace can be made here";
  int port = -1, portSide = -1;
  ASSERT_EQ(openpty(&port, &portSide, nullptr, nullptr, nullptr), 0);
  const std::string portPath = ttyname(portSide);
  struct Case {
    const char* what;
    int commType, handle;
    Stream streams;
  };
  const Case cases[] = {
      {"comm type 0, streams on /dev/null", 0, 0, Stream::Null},
      {"a telnet handle that is not open, streams on /dev/null", 2, 9, Stream::Null},
      {"a serial handle that is not open, streams closed", 1, 9, Stream::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    node.write("DOOR32.SYS", door32Sys(c.commType, c.handle));
    Launch launch;
    launch.input = launch.output = c.streams;
    launch.binary = "/usr/bin/unshare";
    DoorProcess door(
        node.path(),
        {"--mount", "--propagation", "private", "sh", "-c",
         "mount --bind \"$0\" /dev/ttyS0 && exec \"$1\" \"$2\" DOOR32.SYS", portPath, WISHLIZT_BINARY, logArg(node)},
        launch);
    EXPECT_EQ(door.wait(), 1) << door.errors();
    const std::string says =
        ": DOOR32.SYS: no caller's line, neither the handle of line 2 nor the standard input and output\n";
    EXPECT_NE(door.errors().find(says), std::string::npos) << door.errors();
    EXPECT_NE(node.read("sysop.log").find(says), std::string::npos) << node.read("sysop.log");
    pollfd p{port, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "the door sent something to the port";
  }
  close(port);
  close(portSide);
}

TEST(LocalDropFile, GivesThePersonOnTheLineNoShell) {
  struct Case {
    const char* what;
    std::string port;
    bool option, shell;
  };
  const Case cases[] = {
      {"COM0:", "COM0:", false, false},
      {"a damaged first line", "LOCAL", false, false},
      {"COM0: with --sysop-shell", "COM0:", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    node.write("DOOR.SYS", doorSysOn(c.port));
    node.write("shell", "#!/bin/sh\ntouch \"$(dirname \"$0\")/shell-ran\"\n");
    fs::permissions(node.path() / "shell", fs::perms::owner_all);
    Launch launch;
    launch.line = Line::Pty;
    launch.env = {"TERM=xterm", "SHELL=" + (node.path() / "shell").string()};
    std::vector<std::string> args;
    if (c.option) args.push_back("--sysop-shell");
    args.push_back("DOOR.SYS");
    DoorProcess door(node.path(), args, launch);
    // The local screen, on the person's own terminal.
    ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received() << door.errors();
    door.drain(300ms);
    door.send("\x1bj");  // ALT-J on a terminal
    // The door takes its keys in turn, and a shell it starts runs to its
    // end before the next: once Enter has brought the menu, a shell that
    // ALT-J gave has run.
    const fs::path ran = node.path() / "shell-ran";
    for (int i = 0; i < 250 && c.shell && !fs::exists(ran); ++i) std::this_thread::sleep_for(20ms);
    door.send("\r");
    EXPECT_TRUE(door.waitFor("Want to add a request?")) << door.received();
    EXPECT_EQ(fs::exists(ran), c.shell);
    door.hangUp();
    EXPECT_EQ(door.wait(), 0) << door.errors();
  }
}

TEST(ChatClock, ACallerWithFortyThousandMinutesKeepsThemThroughAChat) {
  NodeFolder node;
  node.installDemo();
  node.write("DOOR.SYS", doorSysOn("COM1:", 40000));
  DoorProcess door(node.path(), {"DOOR.SYS"});
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();

  const fs::path socket = node.path() / ".wishlizt" / monitor::socketName(door.pid());
  for (int i = 0; i < 250 && !fs::exists(socket); ++i) std::this_thread::sleep_for(20ms);
  std::string why;
  std::unique_ptr<MonitorConnection> watcher =
      MonitorConnection::connect(node.path().string(), kBoardIdentity.monitorFolder, door.pid(), why);
  ASSERT_NE(watcher, nullptr) << why;
  auto clockShows = [&](const std::string& text) {
    return watcher->receiveUntil(
        [&](const MonitorConnection& m) {
          return monitor::rowText(m.screen(), 25, 72, 80).find(text) != std::string::npos;
        },
        5000);
  };
  ASSERT_TRUE(clockShows("40000")) << monitor::rowText(watcher->screen(), 25, 1, 80);

  ASSERT_TRUE(watcher->sendKey(ConsoleKey{std::string{'\0', 46}, -46, true}));  // ALT-C
  ASSERT_TRUE(door.waitFor("this is the Sysop.")) << door.received();
  ASSERT_TRUE(clockShows("Paused"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(watcher->sendKey(ConsoleKey{"\x1b", 27, false}));
  ASSERT_TRUE(door.waitFor("Sysop Chat Mode Ended.")) << door.received();
  EXPECT_TRUE(clockShows("40000")) << monitor::rowText(watcher->screen(), 25, 1, 80);
  door.send("\r");  // No: the caller leaves as usual
  EXPECT_EQ(door.wait(), 0) << door.errors();
  door.drain();
  EXPECT_EQ(door.received().find("Time Limit Exceeded"), std::string::npos) << "the caller is kept on";
}

}  // namespace
}  // namespace wishlizt::e2e
