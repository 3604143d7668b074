// The second door on the fakes: a program of the library alone, with the
// library's tables but for its own few entries, its own files kept by the
// library's locked rewrite.
#include "lastword/lastword.h"

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::FakePlatform;
using testing::WorkFolder;

const std::string kScreen = "THE LAST WORD\r\n";
// Two CR LF lines, the name first and the word second; the door prints the word indented by two
// spaces under the name.
const std::string kWord = "The Sysop\r\nWelcome to the last word.\r\n";

// The constructor writes the door's input files by relative name, so a test may alter or remove
// them between construction and run().
struct LastWordRun : WorkFolder {
  FakePlatform fake;
  LastWordRun() {
    write("LASTWORD.ANS", kScreen);
    write("LASTWORD.DAT", kWord);
    write("DOOR.SYS", e2e::doorSys("Jane Doe"));
  }
  int run() { return doorStart(fake.platform(), {"DOOR.SYS"}, lastword::program()); }
  const std::string& sent() const { return fake.link.sent; }
};

TEST(LastWord, TheCallerReadsTheLastWordAndLeavesTheirsForTheNext) {
  LastWordRun door;
  // The reply has to be set up before run(), which returns only once the door has ended; the CR
  // enters the line.
  door.fake.link.whenSentFeed("Your word: ", "Hello, next one\r");
  EXPECT_EQ(door.run(), 0);
  const std::string& sent = door.sent();
  EXPECT_NE(sent.find("\fPress S to Stop or P to Pause\r\n\r\n" + kScreen), std::string::npos) << sent;
  EXPECT_NE(sent.find("The last word, from The Sysop:\r\n  Welcome to the last word.\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Hello, next one"), std::string::npos);
  EXPECT_NE(sent.find("Kept for the next caller.\r\n"), std::string::npos);
  // The new entry replaces the old one whole, with the name taken from DOOR.SYS.
  EXPECT_EQ(WorkFolder::read("LASTWORD.DAT"), "Jane Doe\r\nHello, next one\r\n");
  // The lock file stays in the folder after the rewrite, so it belongs in the expected listing.
  EXPECT_EQ(WorkFolder::names(),
            (std::vector<std::string>{".LASTWORD.DAT.lock", "DOOR.SYS", "LASTWORD.ANS", "LASTWORD.DAT"}));
  EXPECT_EQ(door.fake.console.row(1).substr(0, 19), "LAST WORD 1.0 ended");
  EXPECT_TRUE(door.fake.log.lines.empty()) << door.fake.log.text();
}

TEST(LastWord, ItsTitleIsOnTheStatusRowAndItsOwnTimeLimit) {
  LastWordRun door;
  std::string banner;
  // Row 24 is copied while the prompt is up, as the row may differ once the run has ended. Nothing
  // is fed here, which leaves the door waiting until its limit.
  door.fake.link.when("Your word: ", [&] { banner = door.fake.console.row(24); });
  EXPECT_EQ(door.run(), 0) << "the caller never answers: the door's own inactivity limit ends the run";
  EXPECT_EQ(banner.substr(0, 14), " LAST WORD 1.0");
  EXPECT_NE(door.sent().find("**** User inactivity timeout, Hanging Up..."), std::string::npos);
  // This is the fake clock's time: 90 lies between the door's 60 seconds and the library's 120, so
  // falling back to the library's limit would fail here.
  EXPECT_LT(door.fake.clock.total, seconds(90)) << "a minute and the hang-up, not the library's two minutes";
  EXPECT_EQ(WorkFolder::read("LASTWORD.DAT"), kWord);
}

TEST(LastWord, AnEmptyWordKeepsTheLastOne) {
  LastWordRun door;
  door.fake.link.whenSentFeed("Your word: ", "\r");
  EXPECT_EQ(door.run(), 0);
  EXPECT_EQ(door.sent().find("Kept for the next caller."), std::string::npos);
  EXPECT_EQ(WorkFolder::read("LASTWORD.DAT"), kWord);
}

TEST(LastWord, AMissingWordFileIsToldAndEnterEndsTheRun) {
  LastWordRun door;
  std::filesystem::remove("LASTWORD.DAT");
  door.fake.link.whenSentFeed("Press [Enter]", "\r");
  EXPECT_EQ(door.run(), 0);
  EXPECT_NE(door.sent().find("LASTWORD.DAT is missing.\r\nPress [Enter] to continue.\r\n"), std::string::npos)
      << door.sent();
  // ASSERT stops the test here if the log is empty, before lines[0] is read.
  ASSERT_EQ(door.fake.log.lines.size(), 1u);
  EXPECT_EQ(door.fake.log.lines[0].first, LogLevel::Warning);
  // The run must not create the file it found missing.
  EXPECT_FALSE(std::filesystem::exists("LASTWORD.DAT"));
}

}  // namespace
}  // namespace wishlizt
