// The error trap on the real binary: the caller hears nothing more, the
// board still sees status 0, and its log gets one line naming the failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

TEST(ErrorTrap, AShortRequestFileOrAnEmptyConfigIsOneLineOnStandardError) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "line\r\n";
  struct Case {
    const char* what;
    std::string requests, config;
    std::string keys;     // from the menu
    std::string failure;  // on standard error, after the board, node and caller
  };
  const Case cases[] = {
      {"REQ.DAT ends early", nine, "", "", "REQ.DAT ends at line 9 where 22 lines are needed"},
      {"WISH.CFG is empty", sampleRequests(), "", "  \r", "WISH.CFG is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    node.write("REQ.DAT", c.requests);
    node.write("WISH.CFG", c.config);
    node.write("DOOR.SYS", doorSys("JANE DOE"));
    DoorProcess door(node.path(), {"DOOR.SYS"});
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
    door.send("\r");
    if (!c.keys.empty()) {
      ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
      // Along the bar to Nuke, whose first step reads WISH.CFG.
      door.send(c.keys.substr(0, 2));
      ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m Nuke \x1b[33m]")) << door.received();
      door.drain(100ms);
      door.send(c.keys.substr(2));
    } else {
      ASSERT_TRUE(door.waitFor(node.read("REQUEST.ANS").substr(node.read("REQUEST.ANS").size() - 12)));
    }
    const size_t before = door.received().size();
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(door.errors(), "wishlizt: board " + std::filesystem::canonical(node.path()).string() +
                                 ", node 1, caller Jane Doe: ended by the error trap: " + c.failure + "\n");
    EXPECT_EQ(door.received().substr(before), "") << "nothing more for the caller, not even a farewell";
    EXPECT_EQ(node.read("REQ.DAT"), c.requests);
  }
}

}  // namespace
}  // namespace wishlizt::e2e
