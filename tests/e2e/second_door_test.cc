// The second door as a process: built from the library alone and started
// as a board starts any door, it speaks and files in its own names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "support/run_program.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

TEST(SecondDoor, ACallerLeavesAWordUnderTheDoorsOwnNames) {
  NodeFolder node;
  node.write("LASTWORD.ANS", "THE LAST WORD\r\n");
  node.write("LASTWORD.DAT", "The Sysop\r\nWelcome.\r\n");
  node.write("DOOR.SYS", doorSys("Jane Doe"));
  Launch launch;
  launch.binary = WISHLIZT_LASTWORD;
  DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"}, launch);
  ASSERT_TRUE(door.waitFor("Your word: ")) << door.received();
  // A headless run offers its screen in the door's own monitor folder.
  EXPECT_TRUE(fs::is_directory(node.path() / ".lastword"));
  EXPECT_FALSE(fs::exists(node.path() / ".wishlizt"));
  door.send("Hi all\r");
  ASSERT_TRUE(door.waitFor("Kept for the next caller.")) << door.received();
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(node.read("LASTWORD.DAT"), "Jane Doe\r\nHi all\r\n");
  EXPECT_NE(door.received().find("The last word, from The Sysop:"), std::string::npos) << door.received();
}

TEST(SecondDoor, ItsLogLinesAndCommandLineCarryItsName) {
  NodeFolder node;
  node.write("LASTWORD.ANS", "THE LAST WORD\r\n");
  node.write("DOOR.SYS", doorSys("Jane Doe"));
  Launch launch;
  launch.binary = WISHLIZT_LASTWORD;
  DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"}, launch);
  ASSERT_TRUE(door.waitFor("Press [Enter] to continue.")) << door.received();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  const std::string log = node.read("sysop.log");
  EXPECT_NE(log.find(" lastword["), std::string::npos) << log;
  EXPECT_NE(log.find("LASTWORD.DAT is missing"), std::string::npos) << log;

  const testing::ProgramResult bad = testing::runProgram(WISHLIZT_LASTWORD, {"--frobnicate"});
  EXPECT_EQ(bad.err, "lastword: unknown option --frobnicate (see lastword --help)\n");
  const testing::ProgramResult version = testing::runProgram(WISHLIZT_LASTWORD, {"--version"});
  EXPECT_EQ(version.out, "lastword 1.0\n");
}

}  // namespace
}  // namespace wishlizt::e2e
