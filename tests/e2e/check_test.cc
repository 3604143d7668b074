// `wishlizt --check` on the real binary: the report, its status, and a
// board folder left exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the door's check option against throwaway node folders and compares its exit status, report
// and side effects with what each board should give. The first test goes through a table: set up a
// call, alter the folder, note its names, run the check, then compare. The second drops root's
// rights through the launch settings, so file modes decide the findings. The helper here picks out
// the report's final line, ignoring trailing newlines: "a\nb\n" gives "b", and text that is empty
// or all newlines gives an empty string.
std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end + 1 - (start == std::string::npos ? 0 : start + 1));
}

TEST(CheckOption, ReportsWithoutTouchingTheBoardOrTheCaller) {
  struct Case {
    const char* what;
    std::function<void(const NodeFolder&)> breakIt;
    int status;
    // Matched as a substring, so an entry may leave out the start of its line, as the last case
    // does.
    std::string finding;
  };
  const Case cases[] = {
      {"a good board", [](const NodeFolder&) {}, 0, "ok: drop file: DOOR.SYS read as DOOR.SYS\n"},
      {"a short REQ.DAT", [](const NodeFolder& node) { node.write("REQ.DAT", "Author 1\r\nA1\r\n"); }, 1,
       "problem: REQ.DAT: REQ.DAT ends at line 2 where 22 lines are needed: the board cannot be shown\n"},
      {"a monitor folder others may write",
       [](const NodeFolder& node) {
         fs::create_directory(node.path() / ".wishlizt");
         // Set apart from the creation, because the umask would mask the mode a new folder gets.
         fs::permissions(node.path() / ".wishlizt", fs::perms::all);
       },
       1, "problem: monitor: ./.wishlizt may be written by other users; the sysop cannot watch this node\n"},
      {"the door's own monitor folder",
       [](const NodeFolder& node) {
         fs::create_directory(node.path() / ".wishlizt");
         fs::permissions(node.path() / ".wishlizt", fs::perms::owner_all);
       },
       0, ": the sysop can watch this node\n"},
  };
  for (const Case& c : cases) {
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    c.breakIt(node);
    // Taken after the case's change, so a monitor folder the case itself made counts as already
    // there.
    const std::set<std::string> before = node.names();
    DoorProcess door(node.path(), {"--check", logArg(node), "DOOR.SYS"});
    EXPECT_EQ(door.wait(), c.status) << c.what;
    door.drain(50ms);
    const std::string report = door.received(), errors = door.errors();
    EXPECT_NE(report.find(c.finding), std::string::npos) << c.what << ":\n" << report;
    // A search from position 0 that must return 0 is a prefix test: the summary has to open the
    // last line, with wording that follows the expected status.
    EXPECT_EQ(lastLine(report).rfind(
                  c.status == 0 ? "ok: summary: the door would run" : "problem: summary: the door would not run", 0),
              0u)
        << c.what << ":\n"
        << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << c.what << ": no screen is drawn";
    EXPECT_EQ(errors, "") << c.what;
    // No lock, no monitor folder, no log file.
    EXPECT_EQ(node.names(), before) << c.what;
  }
}

// As the node's user, who may read the board a root sysop installed but not
// change it: the door would run, but keep no request and offer no monitor.
TEST(CheckOption, AsTheNodesUserOfABoardItCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  ASSERT_EQ(::chmod(node.path().c_str(), 0755), 0);
  // Others get read but not write here, and 0755 on the folder lets them enter it but create
  // nothing. An assertion stops the test if a mode cannot be set, since the findings below depend
  // on these modes.
  for (const auto& e : fs::directory_iterator(node.path())) ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
  Launch launch;
  launch.uid = launch.gid = 65534;
  DoorProcess door(node.path(), {"--check", "DOOR.SYS"}, launch);
  // A readable board is not enough for status 0: the expected report also holds problem lines.
  EXPECT_EQ(door.wait(), 1);
  door.drain(50ms);
  const std::string report = door.received();
  for (const char* line :
       {"ok: REQ.DAT: found, readable, not writable as this user\n",
        "problem: REQ.DAT: not writable as this user: no request can be added or nuked\n",
        "problem: monitor: .wishlizt/ is not there and this user cannot make it; the sysop cannot watch this node\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << " not in\n" << report;
  }
}

}  // namespace
}  // namespace wishlizt::e2e
