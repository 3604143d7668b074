/*
 * Checks the calls that send text, colours, cursor moves and clears from two sides: the bytes
 * collected by the fake link, and the local screen with its cursor and attribute. TestDoor builds
 * a door around fakes, with the emulation chosen by number: 1 is ANSI, larger values are AVATAR, 0
 * and -1 are ASCII. The link's sent string keeps growing during a test, so a later comparison
 * covers the earlier output too unless the test clears it. Row 25 is the status line, and its time
 * field from column 72 shows whether a call refreshed the clock.
 */
#include "term/output.h"

#include <gtest/gtest.h>

#include <string>

#include "support/door_fixture.h"
#include "term/status.h"

namespace wishlizt {
namespace {

using testing::DoorOptions;
using testing::TestDoor;

const std::string kEsc = "\x1b";

// from packs the colours in force as a PC attribute, background in the high four bits and
// foreground in the low four: 0x1E is 14 on 1. code is the exact byte string that must lead from
// there to fg on bg.
struct ColorCase {
  const char* what;
  int16_t emulation;
  uint8_t from;
  int16_t fg, bg;
  std::string code;
};

// Bright is dropped through a reset: from 0x1E to 7 on 1, ANSI sends 0, which also loses the
// background, then 37 and 44. AVATAR packs the target in one byte, so 14 on 1 becomes 0x1E after
// bytes 22 and 1.
TEST(OutputColorCode, SendsOnlyWhatChanges) {
  const ColorCase cases[] = {
      {"reset clears the background, so it is sent again", 1, 0x1E, 7, 1, kEsc + "[0m" + kEsc + "[37m" + kEsc + "[44m"},
      {"bright on, background unchanged", 1, 0x07, 15, 0, kEsc + "[1m" + kEsc + "[37m"},
      {"ANSI, nothing to change", 1, 0x1F, 15, 1, ""},
      {"AVATAR, nothing to change", 2, 0x1F, 15, 1, ""},
      {"AVATAR attribute command", 2, 0x07, 14, 1, "\x16\x01\x1e"},
      {"every value above 1 is AVATAR", 5, 0x07, 14, 1, "\x16\x01\x1e"},
      {"ASCII sends no colours", 0, 0x07, 14, 1, ""},
      {"an unknown emulation is ASCII", -1, 0x07, 14, 1, ""},
      {"background only", 1, 0x07, 7, 1, kEsc + "[44m"},
      {"bright to bright needs no bright text", 1, 0x0F, 14, 0, kEsc + "[33m"},
      {"PC red is ANSI 31", 1, 0x07, 4, 0, kEsc + "[31m"},
      {"PC cyan background is ANSI 46", 1, 0x07, 7, 3, kEsc + "[46m"},
      {"blink counts as a background above 7", 1, 0x97, 7, 1, kEsc + "[44m"},
  };
  for (const ColorCase& c : cases) {
    TestDoor door({.emulation = c.emulation});
    door.run.term.screen.currentAttr = c.from;
    EXPECT_EQ(colorCode(door.run, c.fg, c.bg), c.code) << c.what;
    EXPECT_EQ(door.run.term.screen.currentAttr, c.from) << c.what << ": the code changes no state";
  }
}

TEST(OutputSetColor, LocalScreenTracksTheCallersColours) {
  TestDoor door;
  door.run.term.screen.currentAttr = 0x1E;
  setColor(door.run, 7, 1);
  EXPECT_EQ(door.fake.link.sent, kEsc + "[0m" + kEsc + "[37m" + kEsc + "[44m");
  EXPECT_EQ(door.run.term.screen.currentAttr, 0x17);
  // The next call compares with the colours now in force.
  setColor(door.run, 7, 1);
  EXPECT_EQ(door.fake.link.sent, kEsc + "[0m" + kEsc + "[37m" + kEsc + "[44m");
}

TEST(OutputSetColor, NothingToChangeStillRefreshesTheClock) {
  TestDoor door;
  setColor(door.run, 7, 0);
  EXPECT_EQ(door.fake.link.sent, "");
  EXPECT_EQ(door.fake.console.row(25).substr(71), " 20 min. ");
  EXPECT_EQ(door.fake.console.screen().at(25, 72).attr, 0x1B);
}

// AVATAR takes row and column as raw bytes, so 5 and 10 go out as 0x05 and 0x0A, while ANSI spells
// them in digits. ASCII sends nothing, yet the clock is still refreshed.
TEST(OutputGotoXY, BothForms) {
  TestDoor ansi({.emulation = 1});
  gotoXY(ansi.run, 5, 10);
  EXPECT_EQ(ansi.fake.link.sent, kEsc + "[5;10H");

  TestDoor avatar({.emulation = 2});
  gotoXY(avatar.run, 5, 10);
  EXPECT_EQ(avatar.fake.link.sent, std::string("\x16\x08\x05\x0a"));

  TestDoor ascii({.emulation = 0});
  gotoXY(ascii.run, 5, 10);
  EXPECT_EQ(ascii.fake.link.sent, "");
  EXPECT_EQ(ascii.fake.console.row(25).substr(71), " 20 min. ");
}

TEST(OutputGotoXY, MovesTheLocalCursor) {
  TestDoor door;
  gotoXY(door.run, 5, 10);
  EXPECT_EQ(door.run.term.screen.cursorRow, 5);
  EXPECT_EQ(door.run.term.screen.cursorCol, 10);
  EXPECT_EQ(door.fake.console.cursorRow(), 5);
  EXPECT_EQ(door.fake.console.cursorCol(), 10);
}

TEST(OutputClearScreen, EachEmulationAndTheStatusRedraw) {
  struct Case {
    int16_t emulation;
    std::string sent;
    uint8_t attrAfter;
  };
  // ANSI resets before it clears because the local emulator blanks cells in currentAttr, which
  // would otherwise still be 0x1E.
  const Case cases[] = {
      {2, "\f", 3},
      {0, "\f", 3},
      {1, kEsc + "[0m" + kEsc + "[2J", 7},
  };
  for (const Case& c : cases) {
    TestDoor door({.emulation = c.emulation});
    door.run.term.screen.currentAttr = 0x1E;
    // Written straight to the console, so a blank row 1 afterwards proves that the clear ran on
    // the local screen too.
    door.fake.console.writeText("old", 1, 1, 0x1E);
    clearScreen(door.run);
    EXPECT_EQ(door.fake.link.sent, c.sent) << c.emulation;
    EXPECT_EQ(door.run.term.screen.currentAttr, c.attrAfter) << c.emulation;
    EXPECT_EQ(door.fake.console.row(1), std::string(80, ' ')) << c.emulation;
    EXPECT_EQ(door.fake.console.row(25).substr(1, 11), "Test Caller") << c.emulation;
    EXPECT_EQ(door.fake.console.row(25).substr(71), " 20 min. ") << c.emulation;
  }
}

TEST(OutputSend, EachOperationReachesItsSides) {
  TestDoor door;
  sendText(door.run, "Hi");
  sendLine(door.run, "there");
  sendTextQuiet(door.run, "!");
  EXPECT_EQ(door.fake.link.sent, "Hithere\r\n!");
  EXPECT_EQ(door.fake.console.row(1).substr(0, 8), "Hithere ");
  EXPECT_EQ(door.fake.console.row(2).substr(0, 2), "! ");
  EXPECT_EQ(door.fake.console.cursorRow(), 2);
  EXPECT_EQ(door.fake.console.cursorCol(), 2);

  sendRemote(door.run, "X");
  beep(door.run);
  EXPECT_EQ(door.fake.link.sent, "Hithere\r\n!X\a");
  EXPECT_EQ(door.fake.console.row(2).substr(0, 3), "!  ") << "remote output stays off the local screen";
}

TEST(OutputSend, LinkFirstThenLocalThenTheLimit) {
  TestDoor door;
  door.run.term.status.timeLimitTicks = Ticks{-40};  // the limit has passed
  std::string localWhenSent = "unset";
  // The hook runs while the link receives Bye and copies the local row at that moment; three
  // blanks mean local drawing had not begun.
  door.fake.link.when("Bye", [&] { localWhenSent = door.fake.console.row(1).substr(0, 3); });
  EXPECT_EQ(testing::endStatus(door.run, [&] { sendText(door.run, "Bye"); }), 0);
  EXPECT_EQ(localWhenSent, "   ") << "the link goes before the local screen";
  EXPECT_EQ(door.fake.console.row(1).substr(0, 3), "Bye");
  EXPECT_EQ(door.fake.link.sent.rfind("Bye\a" + doorText(door.run, DoorText::TimeLimitExceeded), 0), 0u)
      << "then the refresh ends the run";
}

// These three calls leave out the refresh that ends the run in sendText, so an expired limit has
// no effect on them.
TEST(OutputSend, QuietAndRemoteNeverEndTheRun) {
  TestDoor door;
  door.run.term.status.timeLimitTicks = Ticks{-40};
  EXPECT_NO_THROW(sendTextQuiet(door.run, "a"));
  EXPECT_NO_THROW(sendRemote(door.run, "b"));
  EXPECT_NO_THROW(beep(door.run));
  EXPECT_EQ(door.fake.link.sent, "ab\a");
}

TEST(OutputSend, LocalModeSendsNothingToTheLink) {
  TestDoor door({.local = true});
  sendText(door.run, "Hi");
  sendLine(door.run, "x");
  setColor(door.run, 14, 1);
  gotoXY(door.run, 3, 4);
  beep(door.run);
  sendRemote(door.run, "r");
  clearScreen(door.run);
  EXPECT_EQ(door.fake.link.sent, "");
  // setColor had left 0x1E, so 7 can only come from the reset in the ANSI clear.
  EXPECT_EQ(door.run.term.screen.currentAttr, 7) << "the ANSI clear still reached the local screen";
  EXPECT_EQ(door.fake.console.row(25).substr(41, 10), "Local Mode");
}

// Counts of zero or below send nothing. An erased column takes three bytes: back, a blank over the
// character, and back again.
TEST(SendNewLinesAndEraseLeft, RepeatOrNothing) {
  struct Case {
    int n;
    std::string newLines, erase;
  };
  const Case cases[] = {{-1, "", ""}, {0, "", ""}, {1, "\r\n", "\b \b"}, {3, "\r\n\r\n\r\n", "\b \b\b \b\b \b"}};
  for (const Case& c : cases) {
    TestDoor door;
    sendNewLines(door.run, c.n);
    EXPECT_EQ(door.fake.link.sent, c.newLines) << c.n;
    door.fake.link.sent.clear();
    eraseLeft(door.run, c.n);
    EXPECT_EQ(door.fake.link.sent, c.erase) << c.n;
  }
}

}  // namespace
}  // namespace wishlizt
