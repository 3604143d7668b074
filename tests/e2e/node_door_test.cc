// The wrapper for boards that pass a node number (and perhaps a socket)
// instead of a drop file's path: a copy set up as the sysop guide says,
// started as such a board starts it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(WISHLIZT_DATA_DIR) / "../tools/node-door.sh";

// The sysop's copy in the board folder, its settings lines replaced.
fs::path installWrapper(const NodeFolder& board, const std::map<std::string, std::string>& settings) {
  std::ifstream in(kScript);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& [name, value] : settings) {
      if (line.rfind(name + "=", 0) == 0) line = name + "='" + value + "'";
    }
    out << line << "\n";
  }
  board.write("start.sh", out.str());
  fs::path copy = board.path() / "start.sh";
  chmod(copy.c_str(), 0755);
  return copy;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A DOOR32.SYS naming `commType` and `handle`, for JANE DOE on node 3.
std::string door32(int commType, int handle) { return door32Sys(commType, handle, "JANE DOE", 20, 3); }

// As a pty board does: only the node number. The board's DOOR32.SYS names
// comm type 2 and descriptor 0, which is a socket here; the door must stay
// on its standard streams and speak no telnet.
TEST(NodeDoor, ANodeNumberFindsTheDropFileAndTheDoorStaysOnTheStandardStreams) {
  NodeFolder board, bbs, tmp;
  setUpBoard(board);
  fs::create_directories(bbs.path() / "temp/3");
  bbs.write("temp/3/door32.sys", door32(2, 0));
  Launch launch;
  launch.binary =
      installWrapper(board, {{"drop_file", (bbs.path() / "temp/%N/DOOR32.SYS").string()}, {"door", WISHLIZT_BINARY}})
          .string();
  launch.env = {"TMPDIR=" + tmp.path().string()};
  DoorProcess door(bbs.path(), {"3"}, launch);

  ASSERT_TRUE(reachDescribe(door, board, "A wish by node")) << door.received() << door.errors();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(door.received().find('\xFF'), std::string::npos) << "no telnet on the standard streams";
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "A wish by node"));
  EXPECT_EQ(bbs.read("temp/3/door32.sys"), door32(2, 0)) << "the board's own file is left alone";
  EXPECT_EQ(namesIn(bbs.path() / "temp/3"), std::set<std::string>{"door32.sys"}) << "and nothing put beside it";
}

// As a socket board does: a node and the caller's socket, with the drop
// file in the folder the board starts the door in.
TEST(NodeDoor, ASocketFromTheBoardIsTheLineAndTheDoorSpeaksTelnetOnIt) {
  NodeFolder board, node, tmp;
  setUpBoard(board);
  node.write("DOOR32.SYS", door32(0, -1));
  Launch launch;
  launch.binary =
      installWrapper(board, {{"drop_file", "door32.sys"}, {"line", "socket"}, {"door", WISHLIZT_BINARY}}).string();
  launch.env = {"TMPDIR=" + tmp.path().string()};
  DoorProcess door(node.path(), {"3", "0"}, launch);

  ASSERT_TRUE(door.waitFor("\xFF\xFB\x01")) << "the door's telnet offers\n" << door.received() << door.errors();
  ASSERT_TRUE(waitForInfoScreen(door, board)) << door.received();
  door.send(std::string("\r\0", 2));
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.send(std::string(" \r\0", 3));
  ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
  door.send(std::string("A wish by socket\r\0", 18));
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "A wish by socket"));
}

// A board with a stdio entry and a socket entry for the door starts one copy
// both ways (WWIV: `start.sh %N` and `start.sh %N %H`, with comm type 0 and
// the caller's socket in its DOOR32.SYS either way): the socket argument
// says where the caller is. A copy that sets `line` keeps to it, as copies
// of the older wrapper do (Magicka passes a socket to its stdio doors too).
TEST(NodeDoor, TheSocketArgumentChoosesTheLineUnlessTheCopySetsOne) {
  struct Case {
    const char* what;
    const char* line;  // the copy's setting; null: as shipped
    Line kind;
    std::vector<std::string> args;
    bool telnet;
  };
  const Case cases[] = {
      {"no socket: the pty", nullptr, Line::Pty, {"3"}, false},
      {"a socket: the door's telnet on it", nullptr, Line::SocketPair, {"3", "0"}, true},
      {"line=stdio leaves the socket unused", "stdio", Line::SocketPair, {"3", "0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder board, node, tmp;
    setUpBoard(board);
    node.write("door32.sys", door32(0, 6));
    std::map<std::string, std::string> settings{{"drop_file", "door32.sys"}, {"door", WISHLIZT_BINARY}};
    if (c.line != nullptr) settings["line"] = c.line;
    Launch launch;
    launch.line = c.kind;
    launch.binary = installWrapper(board, settings).string();
    launch.env = {"TMPDIR=" + tmp.path().string()};
    DoorProcess door(node.path(), c.args, launch);

    const std::string enter = c.telnet ? std::string("\r\0", 2) : "\r";
    if (c.telnet) {
      ASSERT_TRUE(door.waitFor("\xFF\xFB\x01")) << "the door's telnet offers\n" << door.errors();
    }
    ASSERT_TRUE(waitForInfoScreen(door, board)) << door.received() << door.errors();
    door.send(enter);
    ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
    door.send(" " + enter);
    ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
    door.send("One copy" + enter);
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(door.received().find('\xFF') != std::string::npos, c.telnet);
    EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "One copy"));
  }
}

// The drop folder may be open to others, who plant a link where a copy
// beside the board's file would go: the copy is made in a fresh folder of the
// door's user, and the link's target (a stand-in for a root-only file) is
// never written. A later run removes the folder of a door that has ended,
// and nothing of that name it does not own.
TEST(NodeDoor, TheCopyIsMadeInAPrivateFolderNeverThroughAPlantedLink) {
  NodeFolder board, bbs, tmp, elsewhere;
  setUpBoard(board);
  fs::create_directories(bbs.path() / "temp/3");
  bbs.write("temp/3/door32.sys", door32(2, 0));
  elsewhere.write("shadow", "root:secret:0:0\n");
  const fs::path shadow = elsewhere.path() / "shadow";
  fs::permissions(shadow, fs::perms::owner_read | fs::perms::owner_write);
  for (const char* name : {"wishlizt.3.door32.sys", "WISHLIZT.3.DOOR32.SYS"}) {
    fs::create_symlink(shadow, bbs.path() / "temp/3" / name);
  }
  Launch launch;
  launch.binary =
      installWrapper(board, {{"drop_file", (bbs.path() / "temp/%N/door32.sys").string()}, {"door", WISHLIZT_BINARY}})
          .string();
  launch.env = {"TMPDIR=" + tmp.path().string()};

  pid_t first = -1;
  {
    DoorProcess door(bbs.path(), {"3"}, launch);
    first = door.pid();
    ASSERT_TRUE(reachDescribe(door, board, "A wish past the link")) << door.received() << door.errors();
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
  }
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "A wish past the link"));
  EXPECT_EQ(elsewhere.read("shadow"), "root:secret:0:0\n");
  EXPECT_EQ(namesIn(bbs.path() / "temp/3"),
            (std::set<std::string>{"door32.sys", "wishlizt.3.door32.sys", "WISHLIZT.3.DOOR32.SYS"}));
  for (const char* name : {"wishlizt.3.door32.sys", "WISHLIZT.3.DOOR32.SYS"}) {
    EXPECT_TRUE(fs::is_symlink(bbs.path() / "temp/3" / name)) << name;
  }

  // The first run's folder: the door's own, named after its process id.
  const std::set<std::string> left = tmp.names();
  ASSERT_EQ(left.size(), 1u);
  const std::string folder = *left.begin();
  const std::string prefix = "wishlizt-drop." + std::to_string(first) + ".";
  EXPECT_EQ(folder.substr(0, prefix.size()), prefix) << folder;
  struct stat st{};
  ASSERT_EQ(lstat((tmp.path() / folder).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat((tmp.path() / folder / "wishlizt.3.door32.sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Names a later run must leave: a link to another folder, and, as root,
  // another user's folder.
  fs::create_directories(elsewhere.path() / "keep");
  elsewhere.write("keep/file", "kept");
  fs::create_directory_symlink(elsewhere.path() / "keep", tmp.path() / (prefix + "link"));
  const bool root = geteuid() == 0;
  if (root) {
    fs::create_directories(tmp.path() / (prefix + "other") / "inside");
    ASSERT_EQ(chown((tmp.path() / (prefix + "other")).c_str(), 65534, 65534), 0);
  }
  {
    DoorProcess door(bbs.path(), {"3"}, launch);
    ASSERT_TRUE(waitForInfoScreen(door, board)) << door.received() << door.errors();
    door.send("\r");
    ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
    door.send("\r");  // No
    EXPECT_EQ(door.wait(), 0) << door.errors();
  }
  const std::set<std::string> after = tmp.names();
  EXPECT_EQ(after.count(folder), 0u) << "the ended run's folder is removed";
  EXPECT_EQ(after.count(prefix + "link"), 1u);
  EXPECT_EQ(elsewhere.read("keep/file"), "kept");
  if (root) {
    EXPECT_TRUE(fs::exists(tmp.path() / (prefix + "other") / "inside"));
  }
  EXPECT_EQ(after.size(), root ? 3u : 2u) << "the second run's own folder";
}

// Options after the node (and the socket) reach the door each as one word,
// after the copy's own, whatever spaces or patterns they hold.
TEST(NodeDoor, DoorOptionsAfterTheNodeReachTheDoorAsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> door;  // the door's arguments before the drop file
  };
  const Case cases[] = {
      {{"3"}, {"--fixed"}},
      {{"3", "--log=/var/log/a b/*.log", "--charset=utf8"}, {"--fixed", "--log=/var/log/a b/*.log", "--charset=utf8"}},
      {{"3", "7", "--log", "x y"}, {}},  // "x y" is no option: refused
      {{"3", "7", "--charset=auto"}, {"--fixed", "--charset=auto"}},
  };
  for (const Case& c : cases) {
    NodeFolder board, bbs, tmp;
    setUpBoard(board);
    fs::create_directories(bbs.path() / "3");
    bbs.write("3/DOOR.SYS", doorSys("JANE DOE"));
    // A door that notes each argument on a line of its own.
    board.write("door", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args\n");
    chmod((board.path() / "door").c_str(), 0755);
    Launch launch;
    launch.binary = installWrapper(board, {{"drop_file", (bbs.path() / "%N" / "DOOR.SYS").string()},
                                           {"line", "stdio"},
                                           {"options", "--fixed"},
                                           {"door", (board.path() / "door").string()}})
                        .string();
    DoorProcess door(bbs.path(), c.args, launch);
    if (c.door.empty()) {
      EXPECT_EQ(door.wait(), 1);
      EXPECT_NE(door.errors().find("not an option: \"x y\""), std::string::npos) << door.errors();
      continue;
    }
    EXPECT_EQ(door.wait(), 0) << door.errors();
    std::string want;
    for (const std::string& word : c.door) want += word + "\n";
    want += (bbs.path() / "3" / "DOOR.SYS").string() + "\n";
    EXPECT_EQ(board.read("args"), want);
  }
}

// What goes wrong is the sysop's: exit status 1, a line on standard error
// (a pipe here; a terminal too, since no caller is known yet), and nothing
// on the line.
TEST(NodeDoor, AMissingDropFileOrABadArgumentPutsNothingOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the wrapper's setting
    const char* says;
  };
  const Case cases[] = {
      {{"4"}, "stdio", "node 4: no drop file"},        {{"3/../4"}, "stdio", "is not a number"},
      {{"3", "x"}, "stdio", "is not a number"},        {{}, "stdio", "usage:"},
      {{"3"}, "socket", "the board passed no socket"},
  };
  for (const Case& c : cases) {
    NodeFolder board, bbs;
    setUpBoard(board);
    fs::create_directories(bbs.path() / "3");
    bbs.write("3/DOOR32.SYS", door32(0, -1));
    Launch launch;
    launch.binary = installWrapper(board, {{"drop_file", (bbs.path() / "%N" / "DOOR32.SYS").string()},
                                           {"line", c.line},
                                           {"door", WISHLIZT_BINARY}})
                        .string();
    DoorProcess door(bbs.path(), c.args, launch);
    EXPECT_EQ(door.wait(), 1) << c.says;
    EXPECT_EQ(door.drain(), "") << c.says;
    EXPECT_NE(door.errors().find(c.says), std::string::npos) << door.errors();
    EXPECT_EQ(board.read("REQ.DAT"), sampleRequests());
  }
}

}  // namespace
}  // namespace wishlizt::e2e
