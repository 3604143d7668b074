// The Debian package that make deb built, as a sysop would have it: checked
// by lintian, installed with dpkg -i, a door started from it as a board
// starts one, and removed with dpkg -r, leaving the machine as it was found.
// CTest runs the installing tests alone, since they change what is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "e2e/harness.h"
#include "support/run_program.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// The one .deb in the folder make deb builds into; empty when there is none.
std::string debFile() {
  const fs::path dir = WISHLIZT_DEB_DIR;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return "";
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".deb") return entry.path().string();
  }
  return "";
}

const char* const kNoPackage = "no .deb in the package folder: make deb builds it (make test does, first)";

bool have(const std::string& tool) { return testing::runProgram("/bin/sh", {"-c", "command -v " + tool}).status == 0; }

// dpkg's word for the package's state here; empty when dpkg knows nothing of it.
std::string packageState() {
  const auto r = testing::runProgram("/usr/bin/env", {"dpkg-query", "-W", "-f=${db:Status-Status}", "wishlizt"});
  return r.status == 0 ? r.out : "";
}

// The files (not the folders) the package holds, as absolute paths.
std::vector<fs::path> packageFiles(const std::string& deb) {
  const auto listing = testing::runProgram("/usr/bin/env", {"dpkg-deb", "-c", deb});
  std::vector<fs::path> files;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == 'd') continue;
    const size_t at = line.find(" ./");
    if (at != std::string::npos) files.emplace_back(line.substr(at + 2));
  }
  return files;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// dpkg -r however the test ends, once dpkg -i has run.
struct Removal {
  bool armed = false;
  ~Removal() {
    if (armed) testing::runProgram("/usr/bin/env", {"dpkg", "-r", "wishlizt"});
  }
};

// Why the package may not be installed here; empty when it may. `files`
// gets the files it holds.
std::string whyNotInstall(const std::string& deb, std::vector<fs::path>& files) {
  if (deb.empty()) return kNoPackage;
  if (geteuid() != 0) return "installing a package needs root";
  if (!have("dpkg") || !have("dpkg-deb") || !have("dpkg-query")) return "dpkg is absent";
  const std::string before = packageState();
  if (!before.empty() && before != "not-installed") {
    return "a wishlizt package is on this machine (" + before + "); the test would replace it";
  }
  files = packageFiles(deb);
  for (const fs::path& f : files) {
    if (fs::exists(fs::symlink_status(f))) return f.string() + " is there already; the package would replace it";
  }
  return "";
}

// dpkg -i of the package make deb built, where it may be installed here;
// `files` gets what it holds, `skip` why it may not be installed.
void install(std::vector<fs::path>& files, Removal& removal, std::string& skip) {
  const std::string deb = debFile();
  skip = whyNotInstall(deb, files);
  if (!skip.empty()) return;
  ASSERT_FALSE(files.empty()) << deb;
  const auto installed = testing::runProgram("/usr/bin/env", {"dpkg", "-i", deb});
  removal.armed = true;
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
}

// dpkg -r, and nothing of the package left: not its files, not its folders.
void removeCleanly(Removal& removal, const std::vector<fs::path>& files) {
  const auto removed = testing::runProgram("/usr/bin/env", {"dpkg", "-r", "wishlizt"});
  removal.armed = false;
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  const std::string after = packageState();
  EXPECT_TRUE(after.empty() || after == "not-installed") << after;
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(fs::symlink_status(f))) << f;
  for (const char* dir : {"/usr/share/wishlizt", "/usr/share/doc/wishlizt"}) EXPECT_FALSE(fs::exists(dir)) << dir;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Warnings too: the boards' read-only modes are overridden, with the reason,
// and nothing else may creep in.
TEST(DebPackage, LintianFindsNoErrorsOrWarnings) {
  const std::string deb = debFile();
  if (deb.empty()) GTEST_SKIP() << kNoPackage;
  if (!have("lintian")) GTEST_SKIP() << "lintian is not installed (make test installs it)";
  const auto r = testing::runProgram("/usr/bin/env", {"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(DebPackage, InstallsRunsADoorAndRemovesCleanly) {
  std::vector<fs::path> files;
  Removal removal;
  std::string skip;
  ASSERT_NO_FATAL_FAILURE(install(files, removal, skip));
  if (!skip.empty()) GTEST_SKIP() << skip;
  for (const char* f :
       {"/usr/bin/wishlizt", "/usr/share/man/man1/wishlizt.1.gz", "/usr/share/man/man1/wishlizt-monitor.1.gz",
        "/usr/share/man/man1/ansiview.1.gz", "/usr/bin/wishlizt-wall", "/usr/share/man/man1/wishlizt-wall.1.gz",
        "/usr/share/doc/wishlizt/sysop-guide.md", "/usr/share/doc/wishlizt/copyright",
        "/usr/share/wishlizt/demo/REQ.DAT", "/usr/share/wishlizt/template/REQ.DAT"}) {
    EXPECT_TRUE(fs::exists(f)) << f;
  }
  const auto version = testing::runProgram("/usr/bin/wishlizt-monitor", {"--version"});
  EXPECT_EQ(version.out, "wishlizt-monitor " + std::string(kBoardTitle.substr(kBoardTitle.rfind(' ') + 1)) + "\n");

  // A new board from the template, copied as the guide says (the template
  // is read-only, its copy must not be), started as a board that passes
  // only the node number starts it: on a pty, through the installed wrapper.
  NodeFolder board, bbs, tmp;
  const auto copied = testing::runProgram(
      "/bin/sh", {"-c", "cp --no-preserve=mode /usr/share/wishlizt/template/* \"$1\"/", "sh", board.path().string()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(board.names(), (std::set<std::string>{"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}));
  std::istringstream script(readFile("/usr/share/wishlizt/node-door.sh"));
  std::string copy;
  for (std::string line; std::getline(script, line);) {
    if (line.rfind("drop_file=", 0) == 0) line = "drop_file='" + (bbs.path() / "temp/%N/door32.sys").string() + "'";
    if (line.rfind("door=", 0) == 0) line = "door=/usr/bin/wishlizt";
    copy += line + "\n";
  }
  board.write("start.sh", copy);
  fs::permissions(board.path() / "start.sh", fs::perms::owner_all, fs::perm_options::add);
  fs::create_directories(bbs.path() / "temp/2");
  bbs.write("temp/2/door32.sys", door32Sys(0, -1, "JANE DOE", 20, 2));

  Launch launch;
  launch.line = Line::Pty;
  launch.binary = (board.path() / "start.sh").string();
  launch.env = {"TMPDIR=" + tmp.path().string()};  // where the wrapper's copy of the drop file goes
  {
    DoorProcess door(bbs.path(), {"2"}, launch);
    ASSERT_TRUE(waitForInfoScreen(door, board)) << door.received() << door.errors();
    door.send("\r");
    ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
    door.send(" \r");
    ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
    door.send("A wish from the package\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
  }
  std::string expected;
  for (int line = 0; line < 20; ++line) expected += "\r\n";
  EXPECT_EQ(board.read("REQ.DAT"), expected + "Jane Doe\r\nA wish from the package\r\n");

  removeCleanly(removal, files);
}

const std::set<std::string> kBoardFiles{"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"};

// A caller of a root door started in one of the package's boards adds a
// wish: it is not saved, and nothing is made beside the board's files.
void addAsRootIn(const fs::path& folder) {
  // Whatever the door made there goes however this ends, so that dpkg -r
  // leaves the machine as it was found.
  struct Sweep {
    const fs::path& folder;
    ~Sweep() {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!kBoardFiles.contains(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
      }
    }
  } sweep{folder};

  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  for (const std::string& name : kBoardFiles) {
    ASSERT_EQ(stat((folder / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0444u) << name;
  }
  const std::string before = readFile(folder / "REQ.DAT");

  NodeFolder node;
  node.installDemo();  // the screens the caller is shown, to follow the call
  node.write("DOOR.SYS", doorSys("JANE DOE"));
  Launch launch;
  launch.binary = "/usr/bin/wishlizt";
  {
    DoorProcess door(folder, {(node.path() / "DOOR.SYS").string()}, launch);
    ASSERT_TRUE(reachDescribe(door, node, "A wish in the package")) << door.received() << door.errors();
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_NE(door.errors().find("request not saved"), std::string::npos) << door.errors();
  }
  EXPECT_EQ(readFile(folder / "REQ.DAT"), before);
  EXPECT_EQ(namesIn(folder), kBoardFiles) << "no lock file, monitor folder or temporary file";
}

// The package's boards are installed read-only, so a door run in them as
// root (a sysop trying the demo in place) finds them frozen: the wish is not
// saved (and logged), nothing is made beside the files, dpkg finds its files
// as it installed them and removes the folders.
TEST(DebPackage, ARootDoorInThePackagesBoardsChangesNothing) {
  std::vector<fs::path> files;
  Removal removal;
  std::string skip;
  ASSERT_NO_FATAL_FAILURE(install(files, removal, skip));
  if (!skip.empty()) GTEST_SKIP() << skip;

  for (const char* folder : {"/usr/share/wishlizt/demo", "/usr/share/wishlizt/template"}) {
    SCOPED_TRACE(folder);
    ASSERT_NO_FATAL_FAILURE(addAsRootIn(folder));
  }

  const auto verified = testing::runProgram("/usr/bin/env", {"dpkg", "-V", "wishlizt"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, "") << "dpkg -V";

  removeCleanly(removal, files);
}

}  // namespace
}  // namespace wishlizt::e2e
