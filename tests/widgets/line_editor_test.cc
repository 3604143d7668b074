/*
 * Feeds keys to lineInput through a TestDoor and compares the exact bytes sent to the caller with
 * the entry it returns. The tests share one picture of a field: the prompt, the field's colours,
 * as many blanks as the entry may hold, the cursor moved back over them, the echo, the old colours
 * and a line end. Keys come from the link, from the local console, or from the fake clock, which
 * delivers the rest of a key some ticks later. Everything must be queued or scheduled before
 * lineInput is called, as it returns only after Enter.
 */
#include "widgets/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace wishlizt {
namespace {

using testing::DoorOptions;
using testing::TestDoor;

// ANSI colour changes from light grey on black to white on blue and back.
const std::string kFieldOn = "\x1b[1m\x1b[37m\x1b[44m";
// Bold can be dropped here only by the reset, which also loses the colours, so both are set again
// after it.
const std::string kFieldOff = "\x1b[0m\x1b[37m\x1b[40m";

TEST(LineInput, KeyStreams) {
  struct Case {
    const char* what;
    std::string keys;    // from the caller
    std::string echoed;  // what goes out between the field and the colour restore
    std::string entry;
  };
  // Step back, overwrite with a blank, step back again: one of these for each character erased.
  const std::string erase = "\b \b";
  // In the case with two ESCs, the first erases a and b, the second opens a cursor key that is
  // swallowed, and c is what remains. The NUL case gives its length of 4, since a plain literal
  // would end at the NUL.
  const Case cases[] = {
      {"plain entry", "abc\r", "abc", "abc"},
      {"Enter on an empty field", "\r", "", ""},
      {"past maxLen neither echoed nor stored", "abcdefg\r", "abcde", "abcde"},
      {"Backspace after a full field drops the last stored byte", "abcdefg\b\r", "abcde" + erase, "abcd"},
      {"Backspace on an empty entry sends nothing", "\b\bx\r", "x", "x"},
      {"ESC erases exactly the entry", "abc\x1b\r", "abc" + erase + erase + erase, ""},
      {"ESC on an empty entry sends nothing", "\x1bq\r", "q", "q"},
      {"ESC then more text",
       "ab\x1b"
       "cd\r",
       "ab" + erase + erase + "cd", "cd"},
      {"a cursor key leaves the field as it was", "ab\x1b[A\x1bOD\x1b[1;5C\x1b[3~c\r", "abc", "abc"},
      {"ESC then a key that starts no sequence", "ab\x1bx\r", "ab" + erase + erase + "x", "x"},
      {"ESC ESC [ D: the first ESC erases", "ab\x1b\x1b[Dc\r", "ab" + erase + erase + "c", "c"},
      {"a sequence broken off by Enter", "ab\x1b[1\r", "ab", "ab"},
      {"DEL erases as Backspace does",
       "abc\x7f\x7f"
       "d\r",
       "abc" + erase + erase + "d", "ad"},
      {"DEL on an empty entry sends nothing",
       "\x7f"
       "x\r",
       "x", "x"},
      {"control bytes ignored",
       "a\t\n\f\a\x16\x19\x01\x1f"
       "b\r",
       "ab", "ab"},
      {"NUL ignored", std::string("a\0b\r", 4), "ab", "ab"},
      {"code page bytes are text", "\x80\xb0\xff\r", "\x80\xb0\xff", "\x80\xb0\xff"},
      {"blanks are text", " a \r", " a ", " a "},
  };
  for (const Case& c : cases) {
    TestDoor door;
    door.fake.link.feed(c.keys);
    // Starts with old text so that the cases with an empty entry show that the result is replaced,
    // not just left alone.
    Text result = "stale";
    lineInput(door.run, "Name: ", result, 15, 1, 5);
    // The arguments 15, 1 and 5 are white, blue and the longest entry, hence five blanks and a
    // move of five to the left.
    EXPECT_EQ(door.fake.link.sent, "Name: " + kFieldOn + "     \x1b[5D" + c.echoed + kFieldOff + "\r\n") << c.what;
    EXPECT_EQ(result, c.entry) << c.what;
  }
}

TEST(LineInput, RowPromptExactBytesAndStateAfterEnter) {
  TestDoor door;
  door.fake.link.feed("11\r");
  Text result;
  lineInput(door.run, "What row (1-11) ", result, 15, 1, 2);
  EXPECT_EQ(door.fake.link.sent, "What row (1-11) " + kFieldOn + "  \x1b[2D11" + kFieldOff + "\r\n");
  EXPECT_EQ(result, "11");
  EXPECT_EQ(door.run.term.screen.currentAttr, 0x07);
  EXPECT_EQ(door.run.term.screen.cursorCol, 1);
  EXPECT_EQ(door.run.term.screen.cursorRow, 2);
  EXPECT_EQ(door.fake.console.row(1).substr(0, 18), "What row (1-11) 11");
  // The prompt fills columns 1 to 16, so column 18 holds the second digit. 0x1F is white, 15, on
  // blue, 1.
  EXPECT_EQ(door.fake.console.screen().at(1, 18).attr, 0x1F);
}

TEST(LineInput, RestoresTheColoursInForceAtEntry) {
  TestDoor door;
  door.run.term.screen.currentAttr = 0x1E;  // yellow on blue
  door.fake.link.feed("x\r");
  Text result;
  lineInput(door.run, "> ", result, 15, 1, 3);
  // Going from 0x1E to 0x1F and back changes only the foreground, as bold and the blue background
  // are already on. One colour code is sent each way, with no reset.
  EXPECT_EQ(door.fake.link.sent, "> \x1b[37m   \x1b[3Dx\x1b[33m\r\n");
  EXPECT_EQ(door.run.term.screen.currentAttr, 0x1E);
}

TEST(LineInput, FieldUsesAnsiCursorLeftEvenInAvatar) {
  TestDoor door(DoorOptions{.emulation = 2});
  door.fake.link.feed("ok\r");
  Text result;
  lineInput(door.run, "? ", result, 15, 1, 2);
  // Avatar sets a colour with 16 01 and the attribute byte, 1F for the field and 07 afterwards,
  // but the move back over the blanks is still the ANSI sequence.
  EXPECT_EQ(door.fake.link.sent, "? \x16\x01\x1f  \x1b[2Dok\x16\x01\x07\r\n");
}

TEST(LineInput, LocalExtendedKeysIgnored) {
  TestDoor door;
  door.fake.console.type("a");
  door.fake.console.press(testing::extendedKey(75));  // Left
  door.fake.console.press(testing::extendedKey(59));  // F1
  door.fake.console.type("b\b\r");
  Text result;
  lineInput(door.run, "", result, 15, 1, 4);
  // The two extended keys leave no trace, and keys typed at the console are echoed to the caller
  // like the caller's own.
  EXPECT_EQ(door.fake.link.sent, kFieldOn + "    \x1b[4Dab\b \b" + kFieldOff + "\r\n");
  EXPECT_EQ(result, "a");
}

// A cursor key whose bytes come apart, the rest within the tick the field
// waits after an ESC, is still one key; an ESC with nothing after it in
// that tick erases.
TEST(LineInput, CursorKeysSplitAcrossReads) {
  for (const std::string key : {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOD", "\x1b[1;5D"}) {
    // Tries every place where a key can be cut, from just after the ESC to just before its last
    // byte.
    for (size_t cut = 1; cut < key.size(); ++cut) {
      TestDoor door;
      door.fake.link.feed("ab" + key.substr(0, cut));
      // The clock runs this while lineInput is waiting. The remainder is captured by value, and
      // the c and Enter behind it show that the field goes on as usual.
      door.fake.clock.at(door.fake.clock.total + Ticks{1},
                         [&door, rest = key.substr(cut)] { door.fake.link.feed(rest + "c\r"); });
      Text result;
      lineInput(door.run, "", result, 15, 1, 5);
      EXPECT_EQ(result, "abc") << ::testing::PrintToString(key) << " cut at " << cut;
      EXPECT_EQ(door.fake.link.sent, kFieldOn + "     \x1b[5Dabc" + kFieldOff + "\r\n") << cut;
    }
  }
  TestDoor door;
  door.fake.link.feed("ab\x1b");
  // Three ticks are more than the one the field waits, so the ESC has already erased a and b when
  // the bracket arrives, and the late bytes are taken as text.
  door.fake.clock.at(door.fake.clock.total + Ticks{3}, [&door] { door.fake.link.feed("[Dc\r"); });
  Text result;
  lineInput(door.run, "", result, 15, 1, 5);
  EXPECT_EQ(result, "[Dc") << "too late to be a cursor key: the ESC erased on its own";
}

// A telnet client's Enter is CR LF or CR NUL; the second byte must not leak
// into the next entry.
TEST(LineInput, TelnetEnterLeavesNothingForTheNextEntry) {
  // The second string needs its length of 2, or the NUL would be lost.
  for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
    TestDoor door;
    // Both entries are waiting before the first call, so a leftover LF or NUL would be the first
    // thing the second call reads.
    door.fake.link.feed("ab" + enter + "cd" + enter);
    Text first, second;
    lineInput(door.run, "", first, 15, 1, 5);
    lineInput(door.run, "", second, 15, 1, 5);
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd");
    const std::string field = kFieldOn + "     \x1b[5D";
    EXPECT_EQ(door.fake.link.sent, field + "ab" + kFieldOff + "\r\n" + field + "cd" + kFieldOff + "\r\n");
  }
}

}  // namespace
}  // namespace wishlizt
