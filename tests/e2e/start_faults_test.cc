// How the real binary is started, and what that may give whoever is on
// the line: a half-open pair of standard streams, a drop file that says
// "local", and a chat with a caller who has a great many minutes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
    door.drain(1500ms);
    EXPECT_EQ(fs::exists(node.path() / "shell-ran"), c.shell);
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
  std::unique_ptr<MonitorConnection> watcher = MonitorConnection::connect(node.path().string(), door.pid(), why);
  ASSERT_NE(watcher, nullptr) << why;
  auto clockShows = [&](const std::string& text) {
    return watcher->receiveUntil(
        [&](const MonitorConnection& m) { return monitor::rowText(m.screen(), 25, 72, 80).find(text) != std::string::npos; },
        5000);
  };
  ASSERT_TRUE(clockShows("40000")) << monitor::rowText(watcher->screen(), 25, 1, 80);

  ASSERT_TRUE(watcher->sendKey(ConsoleKey{std::string{'\0', 46}, -46, true}));  // ALT-C
  ASSERT_TRUE(door.waitFor("this is the Sysop.")) << door.received();
  ASSERT_TRUE(clockShows("Paused"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(watcher->sendKey(ConsoleKey{"\x1b", 27, false}));
  ASSERT_TRUE(door.waitFor("Sysop Chat Mode Ended.")) << door.received();
  door.drain(1500ms);
  EXPECT_EQ(door.received().find("Time Limit Exceeded"), std::string::npos) << "the caller is kept on";
  EXPECT_TRUE(clockShows("40000")) << monitor::rowText(watcher->screen(), 25, 1, 80);
  door.send("\r");  // No: the caller leaves as usual
  EXPECT_EQ(door.wait(), 0) << door.errors();
}

}  // namespace
}  // namespace wishlizt::e2e
