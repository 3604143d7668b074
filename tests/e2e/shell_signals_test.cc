// The sysop's shell keeps the terminal's interrupt to itself, and once it
// is left the door's own handling of the signals that end a run is back.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

TEST(ShellSignals, CtrlCInTheShellSparesTheDoorAndSigintAfterItEndsTheRun) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  NodeFolder node;
  node.installDemo();
  TmuxPane pane("cd '" + node.path().string() +
                "' && SHELL=/bin/sh PS1='shell$ ' " WISHLIZT_BINARY "; echo door-ended-$?; sleep 30");
  ASSERT_TRUE(pane.waitFor("Unknown")) << pane.capture();
  const std::vector<pid_t> door = childrenOf(pane.shellPid());
  ASSERT_EQ(door.size(), 1u);

  pane.sendKeys("M-j");
  ASSERT_TRUE(pane.waitFor("Type EXIT to return to door")) << pane.capture();
  pane.sendKeys("-l 'sleep 20'");
  pane.sendKeys("Enter");
  pane.sendKeys("C-c");  // to the terminal's foreground: the shell, its sleep and the door
  pane.sendKeys("-l 'echo inside-$((6*7))'");
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("inside-42", std::chrono::seconds(5))) << pane.capture();
  pane.sendKeys("-l exit");
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("The Sysop has Returned from DOS, Thanks for Waiting!")) << pane.capture();
  EXPECT_FALSE(pane.waitFor("door-ended", std::chrono::milliseconds(500))) << "the CTRL-C was the shell's alone";

  ASSERT_EQ(kill(door[0], SIGINT), 0);
  ASSERT_TRUE(pane.waitFor("door-ended-0")) << pane.capture();
  // The orderly end: its last line, then the log's copy, as for SIGTERM.
  EXPECT_NE(pane.capture().find("ZYNTH WISHLIZT 1.11 Terminated\nwishlizt: "), std::string::npos) << pane.capture();
}

}  // namespace
}  // namespace wishlizt::e2e
