// What `make install` puts under a prefix is a door that runs: installed into
// a scratch prefix from this build, then started from there on a caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "support/run_program.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

TEST(Install, IntoAScratchPrefixGivesAWorkingDoorAndItsManualPage) {
  NodeFolder prefix;
  const fs::path buildDir = fs::path(WISHLIZT_BINARY).parent_path();
  const auto installed =
      testing::runProgram("/usr/bin/env", {"cmake", "--install", buildDir.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  for (const char* file : {"bin/wishlizt", "bin/ansiview", "bin/wishlizt-monitor", "share/man/man1/wishlizt.1",
                           "share/wishlizt/demo/INFO.ANS", "share/wishlizt/demo/REQ.DAT"}) {
    EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;
  }
  const auto man = testing::runProgram("/usr/bin/env", {"grep", "-c", "DOOR32.SYS", (prefix.path() / "share/man/man1/wishlizt.1").string()});
  EXPECT_EQ(man.status, 0) << "the manual page names the drop-file kinds";

  // The installed door on the installed demo board, for one caller who leaves.
  NodeFolder node;
  for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
    fs::copy_file(prefix.path() / "share/wishlizt/demo" / name, node.path() / name);
  }
  node.write("DOOR.SYS", doorSys("JANE DOE"));
  Launch launch;
  launch.binary = (prefix.path() / "bin/wishlizt").string();
  DoorProcess door(node.path(), {"DOOR.SYS"}, launch);
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.send("\r");  // No
  EXPECT_EQ(door.wait(), 0) << door.errors();
}

}  // namespace
}  // namespace wishlizt::e2e
