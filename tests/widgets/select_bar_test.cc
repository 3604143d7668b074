/*
 * Drives selectBar and readNavKey with local and remote keys and checks the item chosen, the bytes
 * sent to the caller and the sysop's own screen. The helpers build the expected bytes in the order
 * the bar sends them: the whole bar, the highlight of the starting item, then one step for each
 * move. The cursor has to be placed before selectBar is called, since the bar is drawn from where
 * it stands. Timing runs on the fake clock, which decides whether an ESC stands alone or begins a
 * key.
 */
#include "widgets/select_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "term/output.h"

namespace wishlizt {
namespace {

using testing::extendedKey;
using testing::LocalKey;
using testing::plainKey;
using testing::TestDoor;

// Semicolons part the items, and the blanks around each word belong to the item and are drawn with
// it.
const std::string kMenu = " No ; Yes ; Nuke ";

// Puts the cursor where the board puts its menu, then forgets the bytes.
void placeAt(TestDoor& door, int16_t row, int16_t col) {
  // Moving the cursor sends bytes of its own; they are cleared so that the tests compare only what
  // the bar sends.
  gotoXY(door.run, row, col);
  door.fake.link.sent.clear();
}

std::string at21(int col) { return "\x1b[21;" + std::to_string(col) + "H"; }

// From light grey on black: each item in 7 on 1 with its blank in 7 on 0.
std::string barBytes(const std::vector<std::string>& items) {
  std::string out;
  // An item takes its length plus 5 columns: two blanks on each side and one on black. With its
  // own blanks No has 4 characters and so takes 9 columns.
  for (const std::string& item : items) out += "\x1b[44m  " + item + "  \x1b[40m ";
  return out + "\x1b[1m\x1b[37m\x1b[44m";
}

std::string firstHighlight(int col, const std::string& item) {
  // The brackets replace the inner blank on each side, so a highlight starts one column after its
  // item does: column 26 for an item at 25.
  return at21(col) + "\x1b[33m[\x1b[37m" + item + "\x1b[33m]";
}

std::string move(int fromCol, const std::string& from, int toCol, const std::string& to) {
  // The old item is drawn again with blanks where its brackets were, and then the new one with
  // brackets. The rest of the bar is not sent again.
  return at21(fromCol) + "\x1b[37m\x1b[44m " + from + " " + at21(toCol) + "\x1b[1m\x1b[33m[\x1b[37m" + to + "\x1b[33m]";
}

TEST(SelectBar, MenuLayoutAndEveryMoveAtRow21Column25) {
  TestDoor door;
  placeAt(door, 21, 25);
  // From item 1 the keys lead to 2, 3, round to 1 and, by Left, round to 3, so both ends are
  // crossed once.
  for (const uint8_t scan : {uint8_t{77}, uint8_t{77}, uint8_t{77}, uint8_t{75}})
    door.fake.console.press(extendedKey(scan));  // Right x3, Left
  door.fake.console.type("\r");

  EXPECT_EQ(selectBar(door.run, kMenu, 1), 3);
  // The highlights stand at 26, 35 and 45, one past the item starts 25, 25 + 9 = 34 and 34 + 10 =
  // 44.
  EXPECT_EQ(door.fake.link.sent, barBytes({" No ", " Yes ", " Nuke "}) + firstHighlight(26, " No ") +
                                     move(26, " No ", 35, " Yes ") + move(35, " Yes ", 45, " Nuke ") +
                                     move(45, " Nuke ", 26, " No ") + move(26, " No ", 45, " Nuke "));
  EXPECT_EQ(door.run.term.screen.currentAttr, 0x1E);

  // The sysop's screen: items at 25-33, 34-43 and 44-54, "Nuke" chosen.
  EXPECT_EQ(door.fake.console.row(21).substr(24, 30), "   No       Yes     [ Nuke ]  ");
  const auto attr = [&](int col) { return door.fake.console.screen().at(21, col).attr; };
  EXPECT_EQ(attr(25), 0x17);
  EXPECT_EQ(attr(33), 0x07);
  EXPECT_EQ(attr(34), 0x17);
  EXPECT_EQ(attr(43), 0x07);
  // The brackets at 45 and 52 are yellow, and the six characters of the item between them, 46 to
  // 51, are white. Column 54 is the black gap behind the last item.
  EXPECT_EQ(attr(45), 0x1E);
  EXPECT_EQ(attr(46), 0x1F);
  EXPECT_EQ(attr(51), 0x1F);
  EXPECT_EQ(attr(52), 0x1E);
  EXPECT_EQ(attr(54), 0x07);
}

TEST(SelectBar, HighlightOfTheDefaultItem) {
  TestDoor door;
  placeAt(door, 21, 25);
  door.fake.link.feed("\r");
  EXPECT_EQ(selectBar(door.run, kMenu, 1), 1);
  // Enter comes at once, so the bar and a single highlight are all that is sent.
  EXPECT_EQ(door.fake.link.sent, barBytes({" No ", " Yes ", " Nuke "}) + firstHighlight(26, " No "));
  EXPECT_EQ(door.fake.console.row(21).substr(24, 9), " [ No ]  ");
  EXPECT_EQ(door.fake.console.screen().at(21, 26).attr, 0x1E);
  EXPECT_EQ(door.fake.console.screen().at(21, 27).attr, 0x1F);
  EXPECT_EQ(door.fake.console.screen().at(21, 30).attr, 0x1F);
  EXPECT_EQ(door.fake.console.screen().at(21, 31).attr, 0x1E);
}

TEST(SelectBar, KeysOnThreeItems) {
  struct Case {
    const char* what;
    int16_t start;
    std::vector<LocalKey> local;  // taken before anything from the caller
    std::string remote;
    int16_t chosen;
  };
  // These are the PC scan codes of the arrow keys; Home and End follow below.
  const LocalKey right = extendedKey(77), left = extendedKey(75), up = extendedKey(72), down = extendedKey(80);
  const LocalKey home = extendedKey(71), end = extendedKey(79), enter = plainKey('\r');
  // The digits 4, 6, 7 and 1 act as on a numeric keypad: Left, Right, Home and End. In the case of
  // ESC O 6, the ESC and the O are swallowed and the 6 then moves right, from 2 to 3.
  const Case cases[] = {
      {"Enter on the default", 2, {}, "\r", 2},
      {"Right past the last wraps", 3, {right, enter}, "", 1},
      {"Down moves right", 1, {down, enter}, "", 2},
      {"6 past the last wraps", 3, {}, "6\r", 1},
      {"space past the last wraps", 3, {}, " \r", 1},
      {"Left before the first wraps", 1, {left, enter}, "", 3},
      {"Up moves left", 2, {up, enter}, "", 1},
      {"4 before the first wraps", 1, {}, "4\r", 3},
      {"Home from the last", 3, {home, enter}, "", 1},
      {"7 from the middle", 2, {}, "7\r", 1},
      {"End from the first", 1, {end, enter}, "", 3},
      {"1 from the middle", 2, {}, "1\r", 3},
      {"remote Right", 1, {}, "\x1b[C\r", 2},
      {"remote Left", 1, {}, "\x1b[D\r", 3},
      {"remote Up", 2, {}, "\x1b[A\r", 1},
      {"remote Down", 2, {}, "\x1b[B\r", 3},
      {"remote Home", 3, {}, "\x1b[H\r", 1},
      {"remote End", 1, {}, "\x1b[K\r", 3},
      {"remote sequences back to back", 1, {}, "\x1b[C\x1b[C\x1b[C\r", 1},
      {"unknown sequence swallowed whole", 2, {}, "\x1b[Z\r", 2},
      {"ESC then not [ swallows two bytes", 2, {}, "\x1bO6\r", 3},
      {"other keys ignored", 2, {extendedKey(59), extendedKey(83)}, "x5\x7f\r", 2},
      {"local keys before remote ones", 1, {right}, "\r", 2},
  };
  for (const Case& c : cases) {
    TestDoor door;
    placeAt(door, 21, 25);
    for (const LocalKey& k : c.local) door.fake.console.press(k);
    // Fed after the local keys are queued, so both kinds are waiting when the bar starts. In the
    // last case an Enter from the caller taken first would choose 1 instead of 2.
    door.fake.link.feed(c.remote);
    EXPECT_EQ(selectBar(door.run, kMenu, c.start), c.chosen) << c.what;
  }
}

// At the menu's place, an ESC from the caller now and rest once ticks more
// have gone by.
void escapeThen(TestDoor& door, Ticks ticks, const std::string& rest) {
  placeAt(door, 21, 25);
  door.fake.link.feed("\x1b");
  // The time is counted from the clock as it stands after the cursor was placed. The door is
  // captured by reference and must outlive the call, while rest is copied because the parameter is
  // gone when the clock runs this.
  door.fake.clock.at(door.fake.clock.total + ticks, [&door, rest] { door.fake.link.feed(rest); });
}

TEST(SelectBar, LoneEscChangesNothing) {
  TestDoor door;
  escapeThen(door, Ticks{20}, "\r");
  EXPECT_EQ(selectBar(door.run, kMenu, 2), 2);
  // The same bytes as for Enter alone: the ESC neither moves the highlight nor draws anything
  // again.
  EXPECT_EQ(door.fake.link.sent, barBytes({" No ", " Yes ", " Nuke "}) + firstHighlight(35, " Yes "));
}

TEST(SelectBar, SequenceSplitOverTime) {
  {
    // The rest arrives within the tick the ESC waits for.
    TestDoor door;
    escapeThen(door, Ticks{1}, "[C\r");
    // ESC [ C is Right, so item 1 becomes item 2.
    EXPECT_EQ(selectBar(door.run, kMenu, 1), 2);
  }
  {
    // Too late: the ESC stands alone, and "[" and "C" are plain keys.
    TestDoor door;
    escapeThen(door, Ticks{20}, "[C\r");
    // Neither the bracket nor the C moves the bar, so Enter takes the item it started on.
    EXPECT_EQ(selectBar(door.run, kMenu, 1), 1);
  }
}

TEST(SelectBar, OnlyTheFirstTenItems) {
  TestDoor door;
  placeAt(door, 21, 1);
  door.fake.console.press(extendedKey(79));  // End
  door.fake.console.press(extendedKey(77));  // Right wraps to the first
  door.fake.console.press(extendedKey(75));  // Left wraps to the tenth
  door.fake.console.type("\r");
  // Twelve items are given. End and the last Left both land on j, the tenth, which shows that the
  // wrap uses the shortened list too.
  EXPECT_EQ(selectBar(door.run, "a;b;c;d;e;f;g;h;i;j;k;l", 1), 10);
  const std::string& sent = door.fake.link.sent;
  // Only the front of what was sent is compared, because the highlights and moves follow it.
  EXPECT_EQ(sent.substr(0, barBytes({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}).size()),
            barBytes({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  EXPECT_EQ(sent.find('k'), std::string::npos);
  // Each one-letter item takes 6 columns; the tenth highlight is at 1 + 9 * 6 + 1.
  EXPECT_NE(sent.find(at21(56) + "\x1b[1m\x1b[33m[\x1b[37mj"), std::string::npos);
}

// Unlike selectBar, readNavKey does not wait for a key: it gives an empty string when there is
// none, and the same for a key it does not know or a lone ESC.
TEST(ReadNavKey, ReturnsAtOnce) {
  struct Case {
    const char* what;
    std::vector<LocalKey> local;
    std::string remote;
    Text key;
  };
  const Case cases[] = {
      {"nothing waiting", {}, "", ""},
      {"one remote byte", {}, "x", "x"},
      {"local Delete passes", {extendedKey(83)}, "", keyDelete},
      {"local Home passes", {extendedKey(71)}, "", keyHome},
      {"unknown extended key", {extendedKey(59)}, "", ""},
      {"remote Home", {}, "\x1b[H", keyHome},
      {"lone remote ESC", {}, "\x1b", ""},
  };
  for (const Case& c : cases) {
    TestDoor door;
    for (const LocalKey& k : c.local) door.fake.console.press(k);
    door.fake.link.feed(c.remote);
    EXPECT_EQ(readNavKey(door.run), c.key) << c.what;
    // One tick is allowed because after an ESC the rest of a sequence may still be on its way.
    EXPECT_LE(door.fake.clock.total, Ticks{1}) << c.what;
    // What was read must be used up, a lone ESC included, or its bytes would turn up as keys in
    // the next call.
    EXPECT_TRUE(door.fake.link.received.empty()) << c.what;
  }
}

}  // namespace
}  // namespace wishlizt
