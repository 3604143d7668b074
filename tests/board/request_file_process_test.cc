// REQ.DAT under real door processes: nodes adding at the same moment, and a
// run killed while it rewrites the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "board/request_file.h"
#include "e2e/harness.h"

namespace wishlizt {
namespace {

using e2e::DoorProcess;
using e2e::NodeFolder;
using namespace std::chrono_literals;

// The last bytes of the demo INFO.ANS.
const std::string kInfoEnd = "to see the wishes";

// Drives a caller to "Describe your request: " and types `text` without
// the Enter that would store it.
void typeRequest(DoorProcess& door, const std::string& text) {
  ASSERT_TRUE(door.waitFor(kInfoEnd)) << door.received();
  // Let the screen's last piece go out, so Enter is not taken as a stop key.
  std::this_thread::sleep_for(100ms);
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.send(" \r");
  ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
  door.send(text);
  ASSERT_TRUE(door.waitFor(text)) << door.received();
}

RequestList sample() { return parseRequestList(e2e::sampleRequests(), "REQ.DAT"); }

TEST(RequestFileProcesses, TwoNodesAddingAtTheSameMomentBothKeepTheirRequest) {
  enum class Layout { OneFolder, LinkedFolders };
  for (Layout layout : {Layout::OneFolder, Layout::LinkedFolders}) {
    for (int round = 0; round < 4; ++round) {
      NodeFolder shared, node1, node2;
      std::vector<const NodeFolder*> nodes{&shared, &shared};
      shared.installDemo();
      shared.write("REQ.DAT", e2e::sampleRequests());
      shared.write("DOOR.SYS", e2e::doorSys("JANE DOE"));
      if (layout == Layout::LinkedFolders) {
        nodes = {&node1, &node2};
        for (const NodeFolder* n : nodes) {
          n->installDemo();
          std::filesystem::remove(n->path() / "REQ.DAT");
          std::filesystem::create_symlink(shared.path() / "REQ.DAT", n->path() / "REQ.DAT");
          n->write("DOOR.SYS", e2e::doorSys("JANE DOE"));
        }
      }
      DoorProcess a(nodes[0]->path(), {"DOOR.SYS"});
      DoorProcess b(nodes[1]->path(), {"DOOR.SYS"});
      typeRequest(a, "wish from A");
      typeRequest(b, "wish from B");
      // Both saw the same list; both store now.
      a.send("\r");
      b.send("\r");
      EXPECT_EQ(a.wait(), 0) << a.errors();
      EXPECT_EQ(b.wait(), 0) << b.errors();

      const RequestList after = parseRequestList(shared.read("REQ.DAT"), "REQ.DAT");
      const RequestList before = sample();
      for (size_t k = 0; k < 9; ++k) EXPECT_EQ(after[k], before[k + 2]) << "row " << k + 1;
      const std::set<Text> newest{after[9].requestText, after[10].requestText};
      EXPECT_EQ(newest, (std::set<Text>{"wish from A", "wish from B"})) << "round " << round;
      if (layout == Layout::LinkedFolders) {
        EXPECT_TRUE(std::filesystem::is_symlink(node1.path() / "REQ.DAT"));
        EXPECT_TRUE(std::filesystem::is_symlink(node2.path() / "REQ.DAT"));
      }
    }
  }
}

TEST(RequestFileProcesses, ARunKilledWhileItRewritesLeavesTheOldListOrTheNew) {
  NodeFolder node;
  node.installDemo();
  node.write("REQ.DAT", e2e::sampleRequests());
  node.write("DOOR.SYS", e2e::doorSys("JANE DOE"));
  std::mt19937 random(20240601);
  int killedBeforeTheEnd = 0;
  for (int round = 0; round < 25; ++round) {
    const std::string before = node.read("REQ.DAT");
    RequestList next = parseRequestList(before, "REQ.DAT");
    for (size_t k = 1; k < next.size(); ++k) next[k - 1] = next[k];
    next.back() = {"Jane Doe", "round " + std::to_string(round)};

    DoorProcess door(node.path(), {"DOOR.SYS"});
    typeRequest(door, "round " + std::to_string(round));
    door.send("\r");
    // Anywhere from before the rewrite starts to after it is done.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    door.signal(SIGKILL);
    if (door.wait() == 128 + SIGKILL) ++killedBeforeTheEnd;

    const std::string after = node.read("REQ.DAT");
    EXPECT_TRUE(after == before || after == formatRequestList(next)) << "round " << round << ":\n" << after;
  }
  EXPECT_GT(killedBeforeTheEnd, 0) << "no run was killed before it ended";
  // Whatever a killed run left behind goes with the next rewrite.
  DoorProcess door(node.path(), {"DOOR.SYS"});
  typeRequest(door, "last");
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(node.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".REQ.DAT.lock", "DOOR.SYS", "INFO.ANS", "REQ.DAT", "REQUEST.ANS",
                                              "WISH.CFG"}));
}

}  // namespace
}  // namespace wishlizt
