// The real binary with a caller on its standard streams, as a Linux board
// starts it: whole calls from the first byte to the exit status.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

const std::string kEsc = "\x1b";

struct CallCase {
  const char* name;
  Line line;
};

class WholeCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(WholeCall, AnsiCallerAddsARequest) {
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  DoorProcess door(node.path(), {"DOOR.SYS"}, GetParam().line);

  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  // The bar starts on No; one step right is Yes.
  door.send(kEsc + "[C");
  ASSERT_TRUE(door.waitFor("[")) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Describe your request: ")) << door.received();
  door.send("More dragons\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "More dragons"));
}

TEST_P(WholeCall, CallerHangsUpAtTheMenuAndNothingIsLost) {
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  DoorProcess door(node.path(), {"DOOR.SYS"}, GetParam().line);
  ASSERT_TRUE(waitForInfoScreen(door, node));
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?"));
  door.hangUp();
  EXPECT_EQ(door.wait(2s), 0);
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
}

// The hang-up comes while the screen is still on its way: the output the
// door held back finds the line gone when it goes, before the door sleeps.
TEST_P(WholeCall, CallerHangsUpDuringTheInfoScreen) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    DoorProcess door(node.path(), {"DOOR.SYS"}, GetParam().line);
    ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << door.received();
    door.hangUp();
    EXPECT_EQ(door.wait(5s), 0) << "attempt " << attempt << ": " << door.errors();
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeCall,
                         ::testing::Values(CallCase{"socketpair", Line::SocketPair}, CallCase{"pty", Line::Pty}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WholeCallSignals, SigtermEndsTheRunWithStatusZero) {
  for (int sig : {SIGTERM, SIGHUP}) {
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    DoorProcess door(node.path(), {"DOOR.SYS"});
    ASSERT_TRUE(waitForInfoScreen(door, node));
    door.send("\r");
    ASSERT_TRUE(door.waitFor("Want to add a request?"));
    door.signal(sig);
    EXPECT_EQ(door.wait(2s), 0) << "signal " << sig;
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
  }
}

TEST(WholeCallErrors, UnknownDropFileGivesTheErrorLineAndStatusZero) {
  NodeFolder node;
  node.write("caller.txt", "x\r\n");
  DoorProcess door(node.path(), {"caller.txt"});
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.errors().find("drop file caller.txt: its name is none of the kinds"), std::string::npos)
      << door.errors();
  EXPECT_EQ(door.received(), "");
}

TEST(WholeCallErrors, ShortDropFileIsReportedWithStatusOne) {
  NodeFolder node;
  node.write("DOOR.SYS", "COM1:\r\n2400\r\n");
  DoorProcess door(node.path(), {"DOOR.SYS"});
  EXPECT_EQ(door.wait(), 1);
  EXPECT_NE(door.errors().find("DOOR.SYS"), std::string::npos) << door.errors();
}

}  // namespace
}  // namespace wishlizt::e2e
