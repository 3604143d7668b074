// The sysop's shell on the real console: ALT-J leaves the door's screen for
// a shell on the node's terminal, and leaving the shell brings the door back.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

TEST(SysopShell, AltJRunsTheShellAndExitComesBackToTheDoor) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  NodeFolder node;
  node.installDemo();
  const std::string before = node.read("REQ.DAT");
  TmuxPane pane("cd '" + node.path().string() +
                "' && SHELL=/bin/sh PS1='shell$ ' " WISHLIZT_BINARY "; echo door-ended-$?; sleep 30");

  ASSERT_TRUE(pane.waitFor("Unknown")) << pane.capture();  // status row of local mode
  pane.sendKeys("M-j");
  ASSERT_TRUE(pane.waitFor("Type EXIT to return to door")) << pane.capture();
  pane.sendKeys("-l 'echo inside-$((6*7))'");
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("inside-42")) << pane.capture();
  pane.sendKeys("-l exit");
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("The Sysop has Returned from DOS, Thanks for Waiting!")) << pane.capture();
  EXPECT_NE(pane.capture().find("ZYNTH WISHLIZT 1.11"), std::string::npos) << "the status area is back";

  pane.sendKeys("M-x");  // the sysop ends the door
  ASSERT_TRUE(pane.waitFor("door-ended-0")) << pane.capture();
  // The door's last screen stays on the sysop's terminal: the end line.
  EXPECT_NE(pane.capture().find("ZYNTH WISHLIZT 1.11 Terminated\ndoor-ended-0"), std::string::npos) << pane.capture();
  EXPECT_EQ(node.read("REQ.DAT"), before);
}

}  // namespace
}  // namespace wishlizt::e2e
