// What `make install` puts under a prefix is a door that runs: installed into
// a scratch prefix from this build, then started from there on a caller.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "e2e/harness.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// The boards' read-only folders are opened again at the end, so that a user
// who is not root can remove the prefix too.
struct ScratchPrefix : NodeFolder {
  ~ScratchPrefix() {
    std::error_code ec;
    for (const char* board : {"share/wishlizt/demo", "share/wishlizt/template"}) {
      fs::permissions(path() / board, fs::perms::owner_write, fs::perm_options::add, ec);
    }
  }
};

// The install's manifest, which every install from the build rewrites,
// is taken under a lock: installs of tests running at once take turns.
void installInto(const NodeFolder& prefix, std::string* manifest = nullptr) {
  const fs::path buildDir = fs::path(WISHLIZT_BINARY).parent_path();
  const int lock = ::open((buildDir / ".install-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ::flock(lock, LOCK_EX);
  const auto installed = testing::runProgram(
      "/usr/bin/env", {"cmake", "--install", buildDir.string(), "--prefix", prefix.path().string()});
  if (manifest != nullptr) *manifest = testing::readFile((buildDir / "install_manifest.txt").string());
  ::close(lock);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
}

// As the guide copies an installed board: its files are read-only, the copy's
// must not be.
void copyBoard(const fs::path& from, const NodeFolder& to) {
  const auto copied = testing::runProgram(
      "/bin/sh", {"-c", "cp --no-preserve=mode \"$1\"/* \"$2\"/", "sh", from.string(), to.path().string()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(to.names(), (std::set<std::string>{"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}));
}

mode_t modeOf(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Install, IntoAScratchPrefixGivesAWorkingDoorAndItsManualPage) {
  ScratchPrefix prefix;
  ASSERT_NO_FATAL_FAILURE(installInto(prefix));

  for (const char* file :
       {"bin/wishlizt", "bin/ansiview", "bin/wishlizt-monitor", "bin/wishlizt-wall", "share/man/man1/wishlizt.1",
        "share/man/man1/wishlizt-monitor.1", "share/man/man1/wishlizt-wall.1", "share/man/man1/ansiview.1",
        "share/wishlizt/demo/INFO.ANS", "share/wishlizt/demo/REQ.DAT", "share/wishlizt/node-door.sh"}) {
    EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;
  }
  // The boards are the package's, frozen: a door run in them changes nothing.
  for (const char* board : {"share/wishlizt/demo", "share/wishlizt/template"}) {
    EXPECT_EQ(modeOf(prefix.path() / board), 0555u) << board;
    for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
      EXPECT_EQ(modeOf(prefix.path() / board / name), 0444u) << board << "/" << name;
    }
  }
  const auto man = testing::runProgram(
      "/usr/bin/env", {"grep", "-c", "DOOR32.SYS", (prefix.path() / "share/man/man1/wishlizt.1").string()});
  EXPECT_EQ(man.status, 0) << "the manual page names the drop-file kinds";

  // Each program's version is the door's, the one its title shows.
  const std::string title(kBoardTitle.substr(kBoardTitle.rfind(' ') + 1));
  for (const std::string program : {"wishlizt", "wishlizt-monitor", "wishlizt-wall", "ansiview"}) {
    const auto version = testing::runProgram((prefix.path() / "bin" / program).string(), {"--version"});
    EXPECT_EQ(version.status, 0) << program;
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), program + " " + title) << program;
  }

  // The installed door on the installed demo board, for one caller who leaves.
  NodeFolder node;
  ASSERT_NO_FATAL_FAILURE(copyBoard(prefix.path() / "share/wishlizt/demo", node));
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

// A real board starts from the installed template: its wall is empty, its
// WISH.CFG reads (no level, so a caller may nuke only their own wishes) and
// the first wish lands as the newest row.
TEST(Install, TheTemplateIsAnEmptyBoardTheDoorRuns) {
  ScratchPrefix prefix;
  ASSERT_NO_FATAL_FAILURE(installInto(prefix));
  NodeFolder node;
  ASSERT_NO_FATAL_FAILURE(copyBoard(prefix.path() / "share/wishlizt/template", node));
  std::string emptyWall;
  for (int line = 0; line < 22; ++line) emptyWall += "\r\n";
  EXPECT_EQ(node.read("REQ.DAT"), emptyWall);

  node.write("DOOR.SYS", doorSys("JANE DOE", 20, "255"));  // a common sysop level
  Launch launch;
  launch.binary = (prefix.path() / "bin/wishlizt").string();
  DoorProcess door(node.path(), {"DOOR.SYS"}, launch);
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.send("  \r");  // Nuke, on a row nobody wrote
  ASSERT_TRUE(door.waitFor("What row (1-11) ")) << door.received();
  door.send("1\r");
  ASSERT_TRUE(door.waitFor("Not your request!\r\nPress [Enter] to continue.\r\n")) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.send(" \r");  // Yes
  ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
  door.send("The first wish\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(node.read("REQ.DAT"), emptyWall.substr(4) + "Jane Doe\r\nThe first wish\r\n");
}

// make uninstall takes away every file the install put in place, and the
// door's own folders, read-only boards and all; the prefix itself stays.
TEST(Install, UninstallLeavesNothingOfTheDoor) {
  ScratchPrefix prefix;
  std::string manifest;
  ASSERT_NO_FATAL_FAILURE(installInto(prefix, &manifest));
  const fs::path list = prefix.path() / "manifest.txt";
  prefix.write("manifest.txt", manifest);
  const auto removed = testing::runProgram(std::string(WISHLIZT_SOURCE_DIR) + "/tools/uninstall.sh", {list.string()});
  ASSERT_EQ(removed.status, 0) << removed.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    if (!entry.is_directory() && entry.path() != list) left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_FALSE(fs::exists(prefix.path() / "share/wishlizt"));
  EXPECT_FALSE(fs::exists(prefix.path() / "share/doc/wishlizt"));
  EXPECT_TRUE(fs::is_directory(prefix.path() / "bin")) << "folders others share stay";
}

}  // namespace
}  // namespace wishlizt::e2e
