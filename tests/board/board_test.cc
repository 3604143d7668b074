// Whole door runs through start-up: the refusal, the screens, the missing
// files and the way out, byte for byte as the caller receives them.
#include "board/board.h"

#include <gtest/gtest.h>

#include "board/temp_board.h"
#include "support/door_fixture.h"

namespace wishlizt {
namespace {

using namespace testing::expect;
using testing::BoardRun;
using testing::sampleList;

TEST(BoardFlow, ATerminalWithoutAnsiOrAvatarIsRefusedAndOnlyEnterEndsIt) {
  BoardRun board;
  board.install();
  board.write("INFO.ANS", "NEVER SHOWN");
  // The keys wait for the end of the refusal: a letter, a cursor sequence, a space and a NUL come
  // ahead of Enter. The local key pressed below is Up, whose second byte is 72 (0x48). None of
  // them may end the run or be echoed.
  board.typeAfter("door.\r\n", std::string("x\x1b[A ") + '\0' + "\r");
  board.fake.console.press(testing::extendedKey(72));
  EXPECT_EQ(board.run("Test Caller", "10", "NG"), 0);
  EXPECT_EQ(board.sent(), "\f\fSorry, you need ANSI or AVATAR capabilities to run this door.\r\n");
  // Nothing left over means the run read on through the other keys to Enter.
  EXPECT_TRUE(board.fake.link.received.empty());
}

TEST(BoardFlow, OnlyAnsiAndAvatarGoOnAsTheEncodersSeeThem) {
  struct Case {
    int16_t emulation;
    bool refused;
  };
  // emulationOf takes -1 as Unknown and 0 as Ascii, both refused; 3 counts as Avatar, like 2.
  for (const Case c : {Case{-1, true}, Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
    BoardRun board;
    board.install();
    testing::BoardDoor door({.emulation = c.emulation});
    door.fake.link.feed("\r");
    EXPECT_EQ(testing::endStatus(door.run, [&] { runBoard(door.run); }), 0);
    const std::string& sent = door.fake.link.sent;
    // The two searches expect opposite results: a refused caller gets no info screen, and an
    // accepted one gets no refusal.
    EXPECT_EQ(sent.find("Sorry, you need ANSI") != std::string::npos, c.refused) << c.emulation;
    EXPECT_EQ(sent.find("INFO SCREEN") != std::string::npos, !c.refused) << c.emulation;
  }
}

TEST(BoardFlow, NoEndsTheRunAtOnceAndLeavesTheListAsItWas) {
  BoardRun board;
  board.install();
  board.typeAfter("INFO SCREEN", "q\r");  // a key after the screen is ignored
  // Enter at once takes the item the bar starts on, so the expected output has no bar step.
  board.typeAfter("Want to add a request?", "\r");
  EXPECT_EQ(board.run(), 0);
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(sampleList()));
}

TEST(BoardFlow, EachMissingFileIsReportedThenEnterEndsTheRun) {
  struct Case {
    const char* missing;
    int entersBefore;  // Enter presses the run takes before the message
    std::string before;
    const char* message;
  };
  // Two spaces move the bar from item 1 to 2 and then to 3, hence the two steps.
  const std::string menuToNuke = opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2);
  // A file is missed at the moment it is needed: INFO.ANS before a key is read, REQUEST.ANS and
  // REQ.DAT after the info screen's Enter, WISH.CFG not until the third menu item is chosen. What
  // was sent by then stays in the expected output.
  const Case cases[] = {
      {"INFO.ANS", 0, kClear + kClear, "INFO.ANS is missing"},
      {"REQUEST.ANS", 1, opening() + kClear, "REQUEST.ANS is missing"},
      {"REQ.DAT", 1, opening() + kClear + kHint + kRequestScreen, "REQ.ANS is missing!"},
      {"WISH.CFG", 1, menuToNuke, "WISH.CFG is missing!"},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install();
    std::filesystem::remove(c.missing);
    if (c.entersBefore) board.typeAfter("INFO SCREEN", "\r");
    if (std::string_view(c.missing) == "WISH.CFG") board.typeAfter("Want to add a request?", "  \r");
    board.typeAfter("Press [Enter]", std::string("a") + '\0' + "\r");
    EXPECT_EQ(board.run(), 0) << c.missing;
    EXPECT_EQ(board.sent(), c.before + c.message + "\r\n" + kEnterLine + kEnd) << c.missing;
    // The sysop hears the file's real name, whatever the caller was told.
    EXPECT_EQ(
        board.fake.log.text(),
        sysopLine("1", "Test Caller",
                  std::string(c.missing) + " is missing: no file of that name, in any case, in the board folder") +
            "\n");
    if (std::string_view(c.missing) != "REQ.DAT") {
      EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(sampleList())) << c.missing;
    } else {
      EXPECT_FALSE(std::filesystem::exists("REQ.DAT")) << "the door never creates it";
    }
  }
}

TEST(BoardFlow, AShortRequestFileEndsTheRunThroughTheErrorTrap) {
  BoardRun board;
  board.install();
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "line\r\n";
  // Nine lines fall short of 11 rows of two lines each. The run still returns 0, so the log is
  // where the failure shows. The request screen has gone out by then, but no row of the list.
  board.write("REQ.DAT", nine);
  board.typeAfter("INFO SCREEN", "\r");
  EXPECT_EQ(board.run(), 0);
  EXPECT_EQ(board.fake.log.text(),
            sysopLine("1", "Test Caller", "ended by the error trap: REQ.DAT ends at line 9 where 22 lines are needed") +
                "\n");
  // No farewell: the trap skips the orderly end.
  EXPECT_EQ(board.sent(), opening() + kClear + kHint + kRequestScreen);
  EXPECT_EQ(board.read("REQ.DAT"), nine);
}

TEST(BoardFlow, AnEmptyWishCfgEndsTheRunThroughTheErrorTrap) {
  BoardRun board;
  // An empty file is treated differently from a missing one: there is no message and no wait for
  // Enter, and the trap ends the run once the nuke item is chosen.
  board.install(sampleList(), "");
  board.typeAfter("INFO SCREEN", "\r");
  board.typeAfter("Want to add a request?", "  \r");
  EXPECT_EQ(board.run("Author 3"), 0);
  EXPECT_EQ(board.fake.log.text(), sysopLine("1", "Author 3", "ended by the error trap: WISH.CFG is empty") + "\n");
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2));
}

TEST(BoardFlow, LowerCaseFileNamesAreTheBoardsFilesAndKeepTheirNames) {
  BoardRun board;
  board.write("info.ans", kInfoScreen);
  board.write("Request.Ans", kRequestScreen);
  board.write("req.dat", formatRequestList(sampleList()));
  board.write("wish.cfg", "100\r\n");
  board.typeAfter("INFO SCREEN", "\r");
  board.typeAfter("Want to add a request?", "  \r");
  board.typeAfter("What row (1-11) ", "3\r");
  // The second answer to the same prompt: the menu comes back after the nuke, and Enter alone then
  // ends the run.
  board.typeAfter("Want to add a request?", "\r");
  EXPECT_EQ(board.run("Author 3"), 0);
  RequestList nuked = sampleList();
  // Row 3, as the caller typed it, is index 2.
  nuked[2] = {"Nuked", "Nuked"};
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) + rowPrompt("3") +
                              requestScreen(nuked) + menu() + kEnd);
  EXPECT_EQ(board.read("req.dat"), formatRequestList(nuked));
  // The list is rewritten under the name it was found by, and the lock is named after that too, as
  // .req.dat.lock. No upper-case copy or temporary file may remain.
  EXPECT_EQ(board.names(),
            (std::vector<std::string>{".req.dat.lock", "DOOR.SYS", "Request.Ans", "info.ans", "req.dat", "wish.cfg"}));
}

}  // namespace
}  // namespace wishlizt
