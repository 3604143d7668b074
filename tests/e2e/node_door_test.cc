// The wrapper for boards that pass a node number (and perhaps a socket)
// instead of a drop file's path: a copy set up as the sysop guide says,
// started as such a board starts it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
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
  const fs::path copy = board.path() / "start.sh";
  chmod(copy.c_str(), 0755);
  return copy;
}

// A DOOR32.SYS naming `commType` and `handle`, for JANE DOE on node 3.
std::string door32(int commType, int handle) { return door32Sys(commType, handle, "JANE DOE", 20, 3); }

// As a pty board does: only the node number. The board's DOOR32.SYS names
// comm type 2 and descriptor 0, which is a socket here; the door must stay
// on its standard streams and speak no telnet.
TEST(NodeDoor, ANodeNumberFindsTheDropFileAndTheDoorStaysOnTheStandardStreams) {
  NodeFolder board, bbs;
  setUpBoard(board);
  fs::create_directories(bbs.path() / "temp/3");
  bbs.write("temp/3/door32.sys", door32(2, 0));
  Launch launch;
  launch.binary = installWrapper(board, {{"drop_file", (bbs.path() / "temp/%N/DOOR32.SYS").string()},
                                         {"door", WISHLIZT_BINARY}})
                      .string();
  DoorProcess door(bbs.path(), {"3"}, launch);

  ASSERT_TRUE(reachDescribe(door, board, "A wish by node")) << door.received() << door.errors();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(door.received().find('\xFF'), std::string::npos) << "no telnet on the standard streams";
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "A wish by node"));
  EXPECT_EQ(bbs.read("temp/3/door32.sys"), door32(2, 0)) << "the board's own file is left alone";
}

// As a socket board does: a node and the caller's socket, with the drop
// file in the folder the board starts the door in.
TEST(NodeDoor, ASocketFromTheBoardIsTheLineAndTheDoorSpeaksTelnetOnIt) {
  NodeFolder board, node;
  setUpBoard(board);
  node.write("DOOR32.SYS", door32(0, -1));
  Launch launch;
  launch.binary =
      installWrapper(board, {{"drop_file", "door32.sys"}, {"line", "socket"}, {"door", WISHLIZT_BINARY}}).string();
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

// What goes wrong is the sysop's: exit status 1, a line on standard error
// (a pipe here, not the caller's terminal), and nothing on the line.
TEST(NodeDoor, AMissingDropFileOrABadArgumentPutsNothingOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the wrapper's setting
    const char* says;
  };
  const Case cases[] = {
      {{"4"}, "stdio", "node 4: no drop file"},
      {{"3/../4"}, "stdio", "is not a number"},
      {{"3", "x"}, "stdio", "is not a number"},
      {{}, "stdio", "usage:"},
      {{"3"}, "socket", "the board passed no socket"},
  };
  for (const Case& c : cases) {
    NodeFolder board, bbs;
    setUpBoard(board);
    fs::create_directories(bbs.path() / "3");
    bbs.write("3/DOOR32.SYS", door32(0, -1));
    Launch launch;
    launch.binary =
        installWrapper(board, {{"drop_file", (bbs.path() / "%N" / "DOOR32.SYS").string()}, {"line", c.line},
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
