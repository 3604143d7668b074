/*
 * Checks the status rows under the caller's text window and the time limit that goes with them.
 * Each test builds its own TestDoor, whose fake console, link and clock take the place of screen,
 * line and timer, then calls refreshStatus or statusMessage and reads back the cells drawn and the
 * bytes sent. Code 1 draws the whole area; code 0 brings the clock up to date, warns once when
 * time is low and ends the run when it is up; code 2 does none of this. The tests move the fake
 * clock themselves, and leaveTicks sets the limit relative to the time already used.
 */
#include "term/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/startup.h"
#include "support/door_fixture.h"
#include "term/clock.h"
#include "term/output.h"

namespace wishlizt {
namespace {

using testing::DoorOptions;
using testing::TestDoor;

// A PC text attribute has the background in its high half, here 1 for blue, and the foreground in
// its low half, here B for bright cyan. Cells the status area has not drawn hold 7 in these tests.
constexpr uint8_t kStatusAttr = 0x1B;

// Rows and columns count from 1 as on the screen, substr from 0, hence col - 1. A len that runs
// past column 80 gives a shorter string, not an error, so the comparison fails on its length.
std::string cells(const TestDoor& door, int row, int col, int len) {
  return door.fake.console.row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(len));
}

// Looks at each column, blanks included, so a cell with the right character but an old colour is
// caught too.
bool rowInAttr(const TestDoor& door, int row, uint8_t attr) {
  for (int c = 1; c <= kScreenCols; ++c) {
    if (door.fake.console.screen().at(row, c).attr != attr) return false;
  }
  return true;
}

// Leaves `ticks` ticks on the caller's clock.
void leaveTicks(TestDoor& door, Ticks ticks) { door.run.term.status.timeLimitTicks = elapsedTicks(door.run) + ticks; }

// The 20-character banner and 60 blanks fill row 24. On row 25 the name takes columns 1 to 12,
// blanks run from 13 to 41, the speed starts at 42 and the clock fills 72 to 80.
TEST(StatusArea, LayoutCellByCell) {
  TestDoor door;
  setDoorText(door.run, DoorText::Banner, " ZYNTH WISHLIZT 1.11");
  refreshStatus(door.run, 1);

  EXPECT_EQ(door.fake.console.row(24), " ZYNTH WISHLIZT 1.11" + std::string(60, ' '));
  EXPECT_EQ(cells(door, 25, 1, 12), " Test Caller");
  EXPECT_EQ(cells(door, 25, 13, 29), std::string(29, ' '));
  EXPECT_EQ(cells(door, 25, 42, 9), "2400 Baud");
  EXPECT_EQ(cells(door, 25, 72, 9), " 20 min. ");
  EXPECT_TRUE(rowInAttr(door, 24, kStatusAttr));
  EXPECT_TRUE(rowInAttr(door, 25, kStatusAttr));
  EXPECT_EQ(door.fake.console.row(23), std::string(80, ' ')) << "the text window is not the status area's";
  EXPECT_TRUE(rowInAttr(door, 23, 7));
  EXPECT_EQ(door.fake.link.sent, "") << "nothing reaches the caller";
  EXPECT_EQ(door.run.term.screen.cursorRow, 1) << "nor the emulator";
}

TEST(StatusArea, LocalModeAndOneStatusRow) {
  TestDoor door({.local = true});
  // With 24 text rows only row 25 is left for the status, so even the full redraw of code 1 has to
  // leave out the banner row.
  door.run.term.status.textRows = 24;
  refreshStatus(door.run, 1);
  EXPECT_EQ(cells(door, 25, 42, 10), "Local Mode");
  EXPECT_EQ(door.fake.console.row(24), std::string(80, ' '));
  EXPECT_TRUE(rowInAttr(door, 24, 7)) << "row 24 belongs to the text window here";
}

TEST(StatusArea, RedrawClearsWhatWasThere) {
  TestDoor door;
  // 160 characters from row 24, column 1 fill both rows in another colour. Leftovers would show in
  // the gaps between the fields: columns 28 to 80 of row 24 and 13 to 41 of row 25.
  door.fake.console.writeText(std::string(160, 'x'), 24, 1, 0x4F);
  refreshStatus(door.run, 1);
  EXPECT_EQ(cells(door, 24, 28, 53), std::string(53, ' '));
  EXPECT_EQ(cells(door, 25, 13, 29), std::string(29, ' '));
  EXPECT_TRUE(rowInAttr(door, 24, kStatusAttr));
}

// The figures expected are whole minutes plus one: 900 seconds are 15 minutes, shown as 16; 899
// are 14 and a rest, shown as 15. The tick counts follow from the rate, 900 * 18.2 = 16380. Just
// below zero the clock still says 1.
TEST(StatusClock, MinutesShown) {
  struct Case {
    const char* what;
    Ticks ticksLeft;
    std::string clock;  // from column 72
  };
  // The status counts seconds at the timer's true rate, 18.2 ticks each.
  const Case cases[] = {
      {"20 minutes allowed", minutes(20) - seconds(1), " 20 min. "},
      {"900 seconds", Ticks{16380}, " 16 min. "},
      {"899 seconds", Ticks{16362}, " 15 min. "},
      {"59 seconds", Ticks{1074}, " 1 min. "},
      {"-1 second", -seconds(1), " 1 min. "},
  };
  for (const Case& c : cases) {
    TestDoor door;
    // Marks under the clock show how many cells it writes: " 1 min. " is 8 characters long, so the
    // mark in column 80 must survive it.
    door.fake.console.writeText("#########", 25, 72, 7);
    leaveTicks(door, c.ticksLeft);
    refreshStatus(door.run, 0);
    EXPECT_EQ(cells(door, 25, 72, static_cast<int>(c.clock.size())), c.clock) << c.what;
    EXPECT_EQ(door.fake.console.screen().at(25, 72).attr, kStatusAttr) << c.what;
    if (c.clock.size() < 9) {
      EXPECT_EQ(cells(door, 25, 80, 1), "#") << c.what << ": the clock is not padded";
    }
  }
}

TEST(StatusClock, PausedTextClippedAtColumn80AndLimitStillEnforced) {
  TestDoor door;
  doorSetting(door.run, DoorSetting::ClockRunning) = 0;
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), " Paused  ");
  EXPECT_EQ(door.fake.console.screen().at(1, 1).ch, ' ') << "the tenth cell is dropped, not wrapped";

  // A stopped clock changes only what is shown. -40 ticks are about -2.2 seconds, which rounds to
  // -2, where the run ends. The new limit counts at once, though no tick has passed since the last
  // refresh.
  leaveTicks(door, Ticks{-40});
  EXPECT_EQ(testing::endStatus(door.run, [&] { refreshStatus(door.run, 0); }), 0);
}

TEST(StatusWarning, GivenOnceFramedByBlankLines) {
  TestDoor door;
  leaveTicks(door, Ticks{2184});  // exactly 120 seconds
  refreshStatus(door.run, 0);
  door.fake.clock.waitTicks(Ticks{9});  // 119.5 seconds round to 120
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.fake.link.sent, "") << "fewer than 120 seconds, not 120";

  // One tick more leaves 2174, and 2174 / 18.2 = 119.45 rounds to 119, the first value below 120.
  door.fake.clock.waitTicks(Ticks{1});
  refreshStatus(door.run, 0);
  const std::string warning = "\r\n" + doorText(door.run, DoorText::LowTimeWarning) + "\r\n";
  EXPECT_EQ(door.fake.link.sent, "\a" + warning);
  EXPECT_TRUE(door.run.term.status.timeWarned);

  // Once timeWarned is set, neither a refresh on a later tick nor the one that output makes may
  // warn again. The empty text gets to the second of these without adding bytes of its own.
  door.fake.clock.waitTicks(Ticks{200});
  refreshStatus(door.run, 0);
  sendText(door.run, "");
  EXPECT_EQ(door.fake.link.sent, "\a" + warning);

  // The beep is for the caller only.
  for (int r = 1; r <= kScreenRows; ++r) {
    EXPECT_EQ(door.fake.console.row(r).find('\a'), std::string::npos) << "row " << r;
  }
  EXPECT_EQ(cells(door, 3, 1, 54), "**** Warning: Less than 2 minutes remaining this call.");
}

TEST(StatusWarning, NeverWithWarningSecondsZero) {
  TestDoor door;
  doorSetting(door.run, DoorSetting::LowTimeSeconds) = 0;
  // 100 ticks are about 5 seconds, low enough for a warning under the default setting; 5 is not
  // less than 0, so here none is due.
  leaveTicks(door, Ticks{100});
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.fake.link.sent, "");
  EXPECT_FALSE(door.run.term.status.timeWarned);
}

TEST(StatusTimeUp, EndsAtMinusTwoSecondsInOrder) {
  TestDoor door;
  // Set beforehand so that the low-time warning does not mix with the bytes checked below.
  door.run.term.status.timeWarned = true;
  leaveTicks(door, -seconds(1));  // -1 second: not yet
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.fake.link.sent, "");

  // 19 ticks are just over a second and take the time left from -1 to -2.
  door.fake.clock.waitTicks(Ticks{19});
  size_t callsAtMessage = 0;
  // Notes how many calls the link had seen when the message went out, to compare with the place of
  // the DTR drop in the same list.
  door.fake.link.when(doorText(door.run, DoorText::TimeLimitExceeded),
                      [&] { callsAtMessage = door.fake.link.calls.size(); });
  EXPECT_EQ(testing::endStatus(door.run, [&] { refreshStatus(door.run, 0); }), 0) << "the run went on past its limit";
  const std::string& sent = door.fake.link.sent;
  EXPECT_EQ(sent.rfind("\a" + doorText(door.run, DoorText::TimeLimitExceeded), 0), 0u) << "a beep, then the message";
  EXPECT_EQ(cells(door, 24, 70, 10), "Exceeded  ");
  EXPECT_EQ(door.fake.console.screen().at(24, 70).attr, kStatusAttr);

  // Then the hang-up (DTR low and up again) and the end (the link closed).
  const auto& calls = door.fake.link.calls;
  // Each search starts where the one before it stopped, which proves the order low, up, close and
  // not merely that the three calls were made.
  const auto dtrLow = std::find(calls.begin(), calls.end(), "setDtr(0)");
  ASSERT_NE(dtrLow, calls.end());
  EXPECT_GE(dtrLow - calls.begin(), static_cast<long>(callsAtMessage));
  const auto dtrUp = std::find(dtrLow, calls.end(), "setDtr(1)");
  ASSERT_NE(dtrUp, calls.end());
  EXPECT_NE(std::find(dtrUp, calls.end(), "close"), calls.end());
}

TEST(StatusTimeUp, LimitEnforcedWithTheStatusAreaOff) {
  TestDoor door;
  // The setting turns off the drawing alone: both refresh codes and the clearing must leave rows
  // 24 and 25 as they were, while warning and limit go on working.
  doorSetting(door.run, DoorSetting::StatusArea) = 0;
  refreshStatus(door.run, 1);
  refreshStatus(door.run, 0);
  clearStatusArea(door.run);
  EXPECT_EQ(door.fake.console.row(24), std::string(80, ' '));
  EXPECT_EQ(door.fake.console.row(25), std::string(80, ' '));
  EXPECT_TRUE(rowInAttr(door, 25, 7));

  leaveTicks(door, Ticks{100});
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.fake.link.sent.substr(0, 3), "\a\r\n") << "the warning still comes";
  leaveTicks(door, Ticks{-40});
  EXPECT_EQ(testing::endStatus(door.run, [&] { refreshStatus(door.run, 0); }), 0);
}

TEST(StatusTimeUp, OtherCodesOnlyCount) {
  TestDoor door;
  // About 22 seconds past the limit, where code 0 would end the run.
  leaveTicks(door, Ticks{-400});
  EXPECT_NO_THROW(refreshStatus(door.run, 2));
  EXPECT_EQ(door.fake.link.sent, "");
  EXPECT_EQ(door.fake.console.row(25), std::string(80, ' '));
}

TEST(StatusElapsed, MidnightWrapAddsOneDoorDayOnce) {
  TestDoor door;
  door.fake.clock.ticks = testing::beforeMidnight(Ticks{100});
  // Starting from the same clock makes the time used 0, so the first refresh has no day to add.
  door.run.term.status.startTicks = door.fake.clock.ticks.sinceMidnight();
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.run.term.status.midnightAdjust, Ticks{});

  door.fake.clock.waitTicks(Ticks{200});
  ASSERT_EQ(door.fake.clock.ticks, TickCount{100});
  // The count, 100, is now below the start, which is taken for midnight and made good with one
  // door day in midnightAdjust.
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.run.term.status.midnightAdjust, Ticks{kDoorTicksPerDay});
  // The door's day is 8 ticks shorter than the BIOS count's.
  EXPECT_EQ(elapsedTicks(door.run), Ticks{192});

  // The raw count is still below the start. The day already added must keep a second one out: 192
  // + 1000 = 1192.
  door.fake.clock.waitTicks(Ticks{1000});
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.run.term.status.midnightAdjust, Ticks{kDoorTicksPerDay});
  EXPECT_EQ(elapsedTicks(door.run), Ticks{1192});
  EXPECT_EQ(cells(door, 25, 72, 9), " 19 min. ");
  EXPECT_EQ(door.fake.link.sent, "");
}

TEST(StatusElapsed, TimeGivenEarlyInTheCallIsNotMidnight) {
  TestDoor door;
  door.fake.clock.waitTicks(Ticks{20});
  // Time is given by moving the start forward: 20 - 300 = -280 ticks used. A count below the start
  // is therefore not proof of midnight; a day added here would use up the whole limit at once.
  door.run.term.status.startTicks += Ticks{5 * 60};  // five presses of the sysop's time key
  refreshStatus(door.run, 0);
  EXPECT_EQ(door.run.term.status.midnightAdjust, Ticks{});
  EXPECT_EQ(elapsedTicks(door.run), Ticks{-280});
  EXPECT_EQ(cells(door, 25, 72, 9), " 21 min. ");
  EXPECT_EQ(door.fake.link.sent, "");
}

TEST(StatusMessage, BlanksRow25AndCentres) {
  TestDoor door;
  refreshStatus(door.run, 1);
  // The text starts at column (80 - length) / 2, rounded down: 14 characters give 33, so 32 blanks
  // before and 34 after. The 31 characters further down give 24.
  statusMessage(door.run, " Hanging Up...");
  EXPECT_EQ(door.fake.console.row(25), std::string(32, ' ') + " Hanging Up..." + std::string(34, ' '));
  EXPECT_TRUE(rowInAttr(door, 25, kStatusAttr));
  EXPECT_EQ(door.fake.console.row(24), doorText(door.run, DoorText::Banner)) << "row 24 stays";

  TestDoor off;
  doorSetting(off.run, DoorSetting::StatusArea) = 0;
  statusMessage(off.run, "No Carrier, Communication Lost.");
  EXPECT_EQ(cells(off, 25, 24, 31), "No Carrier, Communication Lost.") << "drawn with the status area off too";
}

// Output refreshes the status after every piece: within one tick of the
// caller's clock the refresh does nothing, and the clock is drawn only
// while someone sees it.
TEST(StatusRefresh, NoWorkWithinATickOrWithNobodyWatching) {
  TestDoor door;
  refreshStatus(door.run, 1);
  ASSERT_EQ(cells(door, 25, 72, 9), " 20 min. ");
  // Marks over the clock tell a refresh that drew from one that did nothing, since the minutes
  // themselves do not change here.
  door.fake.console.writeText("xxxxxxxxx", 25, 72, kStatusAttr);
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), "xxxxxxxxx") << "same tick: nothing drawn";
  door.fake.clock.advance();
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), " 20 min. ") << "the tick moved";

  door.fake.console.watched = false;
  door.fake.clock.advance();
  door.fake.console.writeText("xxxxxxxxx", 25, 72, kStatusAttr);
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), "xxxxxxxxx") << "nobody sees the clock";
  door.fake.console.watched = true;
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), " 20 min. ") << "drawn for the new watcher, in the same tick";

  // The status row written by a message is the clock's again at once.
  statusMessage(door.run, "A message");
  refreshStatus(door.run, 0);
  EXPECT_EQ(cells(door, 25, 72, 9), " 20 min. ");

  // Unseen, the limit still holds.
  door.fake.console.watched = false;
  // -28 / 18.2 = -1.54 rounds to -2, just enough to end the run.
  leaveTicks(door, Ticks{-28});
  EXPECT_EQ(testing::endStatus(door.run, [&] { refreshStatus(door.run, 0); }), 0);
}

}  // namespace
}  // namespace wishlizt
