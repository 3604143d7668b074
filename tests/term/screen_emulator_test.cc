// The local screen emulator as tables of byte streams and the screen they
// leave; every row also runs byte by byte and split at every offset.
#include "term/screen_emulator.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wishlizt {
namespace {

// Builds a string from byte values and keeps zeros, where a string made from a plain literal would
// end at the first one. Characters and numbers mix freely, as in raw({25, 'A', 3}).
std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(static_cast<uint8_t>(b));
  return s;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Marks the rows below the window, so any write there shows.
constexpr Cell kStatusMark{'#', 0x1B};

// textRows is the height of the window the emulator may write in; the rows below it stand for the
// status lines. The two flags give three behaviours for bytes 22 and 25: with both on they start
// commands, with only avatarOn off they are dropped, and with avatarCaller off they are drawn as
// glyphs whatever avatarOn says.
struct EmuSetup {
  int textRows = 23;
  bool avatarOn = true;
  bool avatarCaller = true;
};

// Cells that differ from the fresh screen after the bytes ran.
struct Span {
  int row;
  int col;
  std::string text;
  int attr = 7;
};

// One row of a table: the bytes to run and the complete state they must leave. Cells not named in
// cells must equal the starting screen, so a stray write anywhere fails the row.
struct Case {
  const char* what;
  std::string in;
  int row, col;  // cursor afterwards
  int attr;      // currentAttr afterwards
  std::vector<Span> cells;
  // Needed when a clear leaves blanks in an attribute other than 7, which a fresh screen does not
  // hold. The spans in cells are laid over this fill.
  int windowFill = -1;  // when set, the window is first all blanks in this attribute
};

// Window cells keep the buffer's default, and only the rows below textRows get the mark. With 25
// text rows the loop has nothing to do.
ScreenBuffer freshScreen(int textRows) {
  ScreenBuffer screen;
  for (int row = textRows + 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) screen.at(row, col) = kStatusMark;
  }
  return screen;
}

// Builds the wanted screen in layers: fresh screen, then the fill if one is set, then the spans in
// order, so a later span wins where two overlap.
ScreenBuffer expectedScreen(const Case& c, const EmuSetup& setup) {
  ScreenBuffer screen = freshScreen(setup.textRows);
  if (c.windowFill >= 0) {
    for (int row = 1; row <= setup.textRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) screen.at(row, col) = Cell{' ', static_cast<uint8_t>(c.windowFill)};
    }
  }
  for (const Span& span : c.cells) {
    // A span does not wrap, so its text must fit before column 80: one that starts in column 3 can
    // hold 78 cells. Output that wraps needs a second span on the next row.
    int col = span.col;
    for (char ch : span.text) {
      screen.at(span.row, col++) = Cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(span.attr)};
    }
  }
  return screen;
}

// The emulator comes back with the screen, so a test can check its cursor and attribute, or go on
// feeding it bytes.
struct Outcome {
  ScreenBuffer screen;
  LocalScreenEmulator emu;
};

Outcome runChunks(const EmuSetup& setup, const std::vector<std::string_view>& chunks) {
  Outcome out{freshScreen(setup.textRows), {}};
  // Set before initLocalScreen, which resets the parsing state and the cursor but keeps these two
  // settings.
  out.emu.avatarOn = setup.avatarOn;
  out.emu.avatarCaller = setup.avatarCaller;
  initLocalScreen(out.emu, setup.textRows);
  // One emulator takes all the chunks, so a sequence cut between two of them must be completed
  // from the state held in emu.
  for (std::string_view chunk : chunks) interpret(out.emu, out.screen, chunk);
  return out;
}

// Lists the first six cells that differ and marks a seventh with dots, which keeps the message
// readable when a whole row has shifted. Returns an empty string for equal screens.
std::string cellDiff(const ScreenBuffer& got, const ScreenBuffer& want) {
  std::ostringstream os;
  int shown = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell g = got.at(row, col), w = want.at(row, col);
      if (g == w) continue;
      if (shown++ == 6) return os.str() + "  ...\n";
      os << "  (" << row << "," << col << ") got " << int{g.ch} << "/0x" << std::hex << int{g.attr} << " want "
         << std::dec << int{w.ch} << "/0x" << std::hex << int{w.attr} << std::dec << "\n";
    }
  }
  return os.str();
}

// The attribute is compared as an int so that a failure prints a number and not a character.
void expectOutcome(const Outcome& out, const Case& c, const ScreenBuffer& want) {
  EXPECT_EQ(out.emu.cursorRow, c.row) << "cursor row";
  EXPECT_EQ(out.emu.cursorCol, c.col) << "cursor column";
  EXPECT_EQ(int{out.emu.currentAttr}, c.attr) << "currentAttr";
  EXPECT_TRUE(out.screen == want) << "cells differ:\n" << cellDiff(out.screen, want);
}

// Whole, byte by byte, and split in two at every offset.
void runCase(const Case& c, const EmuSetup& setup = {}) {
  SCOPED_TRACE(c.what);
  const ScreenBuffer want = expectedScreen(c, setup);
  const std::string_view in = c.in;
  {
    SCOPED_TRACE("whole");
    expectOutcome(runChunks(setup, {in}), c, want);
  }
  {
    SCOPED_TRACE("byte by byte");
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
    expectOutcome(runChunks(setup, bytes), c, want);
  }
  // The split point runs from 1 to the length less one, so both parts hold at least one byte. A
  // five-byte input runs six times in all: whole, byte by byte, and in four splits. Inputs of one
  // byte or none have no split.
  for (size_t k = 1; k < in.size(); ++k) {
    SCOPED_TRACE("split at " + std::to_string(k));
    expectOutcome(runChunks(setup, {in.substr(0, k), in.substr(k)}), c, want);
  }
}

void runTable(const std::vector<Case>& cases, const EmuSetup& setup = {}) {
  for (const Case& c : cases) runCase(c, setup);
}

// Tab stops lie at multiples of 8, so columns 1 and 8 lead to 8 and 16, and from 78 the right edge
// cuts the move to 80. A character in column 80 moves the cursor to the next row at once; at the
// bottom right this scrolls, so X lands in row 22 and the new row 23 is blank in 0x47. ANSI red,
// 41, is PC background 4, hence 0x47.
TEST(ScreenEmulatorNormal, ControlBytesAndCharacters) {
  runTable({
      {"text lands at the cursor", "Hi", 1, 3, 7, {{1, 1, "Hi"}}},
      {"CR returns to the left column", "abc\r", 1, 1, 7, {{1, 1, "abc"}}},
      {"LF moves down and keeps the column", "ab\n", 2, 3, 7, {{1, 1, "ab"}}},
      {"BS blanks the cell it moves onto, in currentAttr",
       "abc\x1b[41m\b",
       1,
       3,
       0x47,
       {{1, 1, "ab"}, {1, 3, " ", 0x47}}},
      {"BS at the left edge does nothing", "\x1b[41m\b", 1, 1, 0x47, {}},
      {"tab from column 1 goes to 8", "\t", 1, 8, 7, {}},
      {"tab from column 8 goes to 16", "\x1b[1;8H\t", 1, 16, 7, {}},
      {"tab at column 78 stops at 80", "\x1b[1;78H\t", 1, 80, 7, {}},
      {"tab writes nothing", "ab\tc", 1, 9, 7, {{1, 1, "ab"}, {1, 8, "c"}}},
      {"FF clears the window in attribute 3", "abc\x1b[41m\f", 1, 1, 3, {}, 3},
      {"other control bytes are glyphs",
       raw({0, 1, 7, 11, 14, 26, 127}),
       1,
       8,
       7,
       {{1, 1, raw({0, 1, 7, 11, 14, 26, 127})}}},
      {"column 80 wraps at once", "\x1b[1;80HAB", 2, 2, 7, {{1, 80, "A"}, {2, 1, "B"}}},
      {"bottom right scrolls the window, status rows stay",
       "\x1b[2;1Htop\x1b[41m\x1b[23;80HX",
       23,
       1,
       0x47,
       {{1, 1, "top"}, {22, 80, "X", 0x47}, {23, 1, blanks(80), 0x47}}},
      {"LF on the bottom row scrolls", "gone\x1b[23;5Hz\n", 23, 6, 7, {{22, 5, "z"}}},
  });
}

// A byte after ESC that opens no sequence is handled as if the ESC had not been there: it is
// shown, or it starts an AVATAR command. Both bytes of a pair such as ESC 7 are therefore not
// swallowed, and the 7 appears.
TEST(ScreenEmulatorEscape, AfterEscape) {
  runTable({
      {"ESC then another byte shows that byte",
       "\x1b"
       "x",
       1,
       2,
       7,
       {{1, 1, "x"}}},
      {"the ESC is lost, the rest goes on",
       "\x1b"
       "7ab",
       1,
       4,
       7,
       {{1, 1, "7ab"}}},
      {"a second ESC starts the sequence", "\x1b\x1b[3C", 1, 4, 7, {}},
      {"ESC then an AVATAR command", "\x1b" + raw({22, 1, 0x1F}), 1, 1, 0x1F, {}},
  });
}

// Because an empty parameter is not stored, the 5 in ;5H becomes the first one and sets the row,
// with the column left at 1. In 1990H the number 199 is accepted and the next digit refused, which
// abandons the sequence: the cursor stays, and 0 and H are drawn as text.
TEST(ScreenEmulatorAnsi, CursorPosition) {
  runTable({
      {"row and column", "\x1b[5;10H", 5, 10, 7, {}},
      {"no parameters go home", "ab\x1b[H", 1, 1, 7, {{1, 1, "ab"}}},
      {"an empty parameter is not stored", "\x1b[;5H", 5, 1, 7, {}},
      {"zeros read as one", "\x1b[5;5H\x1b[0;0H", 1, 1, 7, {}},
      {"f is H", "\x1b[10;20f", 10, 20, 7, {}},
      {"clamped to the window bottom", "\x1b[25;80H", 23, 80, 7, {}},
      {"large values clamp", "\x1b[199;199H", 23, 80, 7, {}},
      {"a digit past 199 ends the sequence and shows", "\x1b[1990H", 1, 3, 7, {{1, 1, "0H"}}},
  });
}

// A count that is missing or 0 moves by one. Moves stop at the window's edge and do not scroll: 99
// down from row 1 ends in row 23, above the status rows.
TEST(ScreenEmulatorAnsi, CursorMoves) {
  runTable({
      {"up", "\x1b[10;10H\x1b[3A", 7, 10, 7, {}},
      {"up without a count is one", "\x1b[10;10H\x1b[A", 9, 10, 7, {}},
      {"up with 0 is one", "\x1b[10;10H\x1b[0A", 9, 10, 7, {}},
      {"up stops at the top", "\x1b[5;5H\x1b[99A", 1, 5, 7, {}},
      {"down stops at the bottom", "\x1b[99B", 23, 1, 7, {}},
      {"right", "\x1b[5C", 1, 6, 7, {}},
      {"right stops at 80", "\x1b[99C", 1, 80, 7, {}},
      {"left", "\x1b[1;10H\x1b[4D", 1, 6, 7, {}},
      {"left stops at column 1", "\x1b[1;10H\x1b[99D", 1, 1, 7, {}},
      {"save and restore", "\x1b[5;5H\x1b[s\x1b[10;10H\x1b[u", 5, 5, 7, {}},
      {"restore without a save goes to the top left", "\x1b[10;10H\x1b[u", 1, 1, 7, {}},
  });
}

// J ignores its parameter, clears the whole window and sends the cursor home, so 0J does not mean
// "from the cursor on" here. K blanks from the cursor to column 80, 78 cells from column 3, and
// leaves the cursor in place. Both use currentAttr. With an unknown final byte the parameters are
// lost and only that byte is drawn.
TEST(ScreenEmulatorAnsi, ClearsAndOtherFinals) {
  runTable({
      {"J clears the window in currentAttr, whatever the parameter",
       "abc\x1b[41m\x1b[5;5H\x1b[0J",
       1,
       1,
       0x47,
       {},
       0x47},
      {"K clears to the end of the line",
       "abcdef\x1b[1;3H\x1b[41m\x1b[K",
       1,
       3,
       0x47,
       {{1, 1, "ab"}, {1, 3, blanks(78), 0x47}}},
      {"n reports nothing", "ab\x1b[6n", 1, 3, 7, {{1, 1, "ab"}}},
      {"an unknown final byte shows", "\x1b[5x", 1, 2, 7, {{1, 1, "x"}}},
      {"ESC inside a sequence starts a new one", "\x1b[5\x1b[3C", 1, 4, 7, {}},
  });
}

// Modes and other terminals' private sequences change no cell: art that sets
// them before it draws must not shift by the bytes of the sequence.
TEST(ScreenEmulatorAnsi, ModeAndPrivateSequencesHaveNoEffect) {
  // A private marker counts only directly after the bracket; then everything up to the final byte
  // is swallowed, even numbers too large for an ordinary sequence. This is why ?0m leaves 0x0E
  // alone. A control byte or a byte such as 0xDB breaks off the sequence and is handled itself: in
  // the carriage return row, X overwrites the a and gives Xb.
  runTable({
      {"?7h, then text", "\x1b[?7hab", 1, 3, 7, {{1, 1, "ab"}}},
      {"each private marker", "\x1b[?33h\x1b[=7h\x1b[<1l\x1b[>5h", 1, 1, 7, {}},
      {"set and reset mode", "\x1b[7h\x1b[4l\x1b[1;7h\x1b[h", 1, 1, 7, {}},
      {"numbers past the parameter limit", "\x1b[?1;1000;1049h", 1, 1, 7, {}},
      {"another final byte, still no effect", "\x1b[1;33m\x1b[?0m\x1b[>0c\x1b[?5 q", 1, 1, 0x0E, {}},
      {"the wrap the art relies on is kept",
       "\x1b[?7h" + std::string(80, 'x') + "y",
       2,
       2,
       7,
       {{1, 1, std::string(80, 'x')}, {2, 1, "y"}}},
      {"ESC starts a new sequence", "\x1b[?7\x1b[3C", 1, 4, 7, {}},
      {"a control byte ends it and acts", "ab\x1b[?7\rX", 1, 2, 7, {{1, 1, "Xb"}}},
      {"a character ends it and shows", "\x1b[?7" + raw({0xDB}), 1, 2, 7, {{1, 1, raw({0xDB})}}},
      {"a marker after the first byte is shown", "\x1b[1?h", 1, 3, 7, {{1, 1, "?h"}}},
  });
}

// In the PC attribute 0x80 is blink, 0x08 is bright, and three bits each hold background and
// foreground. ANSI numbers red and blue the other way round, so 34;41 gives 0x41. Reverse swaps
// only the two three-bit colours: 0x1E, bright 6 on 1, becomes bright 1 on 6, 0x69. After ten
// parameters a semicolon no longer starts a new number, so further ones run together as 1, 11, 111
// until a digit is refused and drawn with the m.
TEST(ScreenEmulatorAnsi, Attributes) {
  runTable({
      {"bright yellow on blue", "\x1b[1;33;44m", 1, 1, 0x1E, {}},
      {"m without parameters resets", "\x1b[1;33;44m\x1b[m", 1, 1, 7, {}},
      {"0 resets", "\x1b[1;33;44m\x1b[0m", 1, 1, 7, {}},
      {"colour then bright", "\x1b[31m\x1b[1m", 1, 1, 0x0C, {}},
      {"blink", "\x1b[5m", 1, 1, 0x87, {}},
      {"colour map", "\x1b[34;41m", 1, 1, 0x41, {}},
      {"colour map, cyan on brown", "\x1b[36;43m", 1, 1, 0x63, {}},
      {"black on white", "\x1b[30;47m", 1, 1, 0x70, {}},
      {"reverse keeps bright", "\x1b[1;33;44m\x1b[7m", 1, 1, 0x69, {}},
      {"reverse twice is the start", "\x1b[1;33;44m\x1b[7m\x1b[7m", 1, 1, 0x1E, {}},
      {"reverse twice in one sequence", "\x1b[1;33;44;7;7m", 1, 1, 0x1E, {}},
      {"reverse keeps blink", "\x1b[5;31;42m\x1b[7m", 1, 1, 0xC2, {}},
      {"unknown values do nothing", "\x1b[2;4;39;38;48;99m", 1, 1, 7, {}},
      {"characters take currentAttr", "\x1b[1;33;44mA", 1, 2, 0x1E, {{1, 1, "A", 0x1E}}},
      {"ten parameters are stored", "\x1b[1;1;1;1;1;1;1;1;1;31m", 1, 1, 0x0C, {}},
      {"an eleventh is not", "\x1b[1;1;1;1;1;1;1;1;1;1;31m", 1, 1, 0x0F, {}},
      {"past ten the accumulator keeps growing to the limit",
       "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m",
       1,
       3,
       7,
       {{1, 1, "1m"}}},
  });
}

// 256-colour and 24-bit codes are taken whole and set the nearest PC colour;
// none of their numbers counts alone (the 5 of 38;5 is no blink).
// 256-colour and 24-bit codes: the local screen draws the nearest PC colour,
// while the door's model of the caller's colours takes every number as a
// PC code of its own (the 5 of 38;5 sets blink, a 0 among the RGB resets).
TEST(ScreenEmulatorAnsi, ExtendedColours) {
  // The two attributes part ways after an extended code: shown is checked through the cell drawn
  // next, model through currentAttr. Code that compares colours with currentAttr therefore sees
  // model and not what is on the local screen.
  struct Row {
    const char* what;
    std::string in;
    int shown;  // the cell drawn after it
    int model;  // currentAttr
  };
  // For 38;5;196 the local screen draws 0x04, while the model ignores 38 and 196 and takes 5 as
  // blink, 0x87. With 1 and 44 added, the screen holds 0x1C and the model 0x9F. A background has
  // no bright bit on the local screen, so index 12, a bright blue, is drawn as plain blue, 0x17.
  // An incomplete colour form changes nothing in shown, but its numbers still act on the model.
  const Row rows[] = {
      {"38;5;196, pure red, is red, not blink", "\x1b[38;5;196m", 0x04, 0x87},
      {"38;5;5 is magenta", "\x1b[38;5;5m", 0x05, 0x87},
      {"38;5;9, the terminal's bright red", "\x1b[38;5;9m", 0x0C, 0x87},
      {"38;5;226, yellow from the cube", "\x1b[38;5;226m", 0x0E, 0x87},
      {"grey 240 is dark grey", "\x1b[38;5;240m", 0x08, 0x87},
      {"grey 250 is light grey", "\x1b[38;5;250m", 0x07, 0x87},
      {"38 sets the bright bit too", "\x1b[1;31m\x1b[38;5;21m", 0x01, 0x8C},
      {"48;5;21 is a blue background", "\x1b[48;5;21m", 0x17, 0x87},
      {"48 drops the bright bit, never blink", "\x1b[48;5;12m", 0x17, 0x87},
      {"48;5;231, white, is light grey", "\x1b[48;5;231m", 0x77, 0x87},
      {"38;2 takes the nearest", "\x1b[38;2;255;255;85m", 0x0E, 0x07},
      {"38;2 brown; its 0 resets the model", "\x1b[1;33m\x1b[38;2;170;85;0m", 0x06, 0x07},
      {"48;2 keeps the foreground", "\x1b[1;33m\x1b[48;2;0;0;170m", 0x1E, 0x07},
      {"more codes after it", "\x1b[38;5;196;1;44m", 0x1C, 0x9F},
      {"both in one sequence", "\x1b[38;2;255;85;85;48;5;2m", 0x2C, 0x87},
      {"38;5 without its number: nothing shown", "\x1b[38;5m", 0x07, 0x87},
      {"38;2 short of a number: nothing shown", "\x1b[38;2;1;2m", 0x07, 0x0F},
      {"an index past 255: nothing shown", "\x1b[38;5;300m", 0x07, 0x87},
      {"38 with no colour form counts for nothing", "\x1b[38;1m", 0x0F, 0x0F},
      {"cut by the ten-parameter limit: nothing", "\x1b[1;1;1;1;1;1;1;38;2;255;0;0m", 0x0F, 0x0F},
      {"a reset brings the two together", "\x1b[38;5;196m\x1b[0m", 0x07, 0x07},
      {"PC codes act on both", "\x1b[38;5;196m\x1b[1;44m", 0x1C, 0x9F},
  };
  // The X added to the input takes the drawn attribute, which makes shown visible in cell 1,1 and
  // leaves the cursor in column 2.
  for (const Row& r : rows) runCase({r.what, r.in + "X", 1, 2, r.model, {{1, 1, "X", r.shown}}});
}

// A widget that sets the model to make its next code go out in full sets
// what the local screen draws in too.
TEST(ScreenEmulatorAnsi, TheModelSetFromOutsideHoldsLocally) {
  // Afterwards the model holds 0x87 and the drawn attribute 0x04, so the two differ before the
  // outside write.
  Outcome out = runChunks({}, {"\x1b[38;5;196m"});
  out.emu.currentAttr = 0;
  interpret(out.emu, out.screen, "\x1b[44mX");
  // Blue background on the new model of 0 gives 0x10. If the drawn attribute had kept its old
  // 0x04, this cell would be 0x14.
  EXPECT_EQ(out.screen.at(1, 1), (Cell{'X', 0x10}));
  EXPECT_EQ(out.emu.currentAttr, 0x10);
}

// ESC [ M followed by F opens music, and the text after it is dropped up to byte 14. Inside it the
// form feed does not clear and byte 22 starts no command; only ESC breaks out early, so a tune
// without its byte 14 ends at the next escape sequence.
TEST(ScreenEmulatorMusic, MusicTextIsSwallowed) {
  runTable({
      {"music up to byte 14 shows nothing", "\x1b[MFT120 O3 CDE" + raw({14}) + "Z", 1, 2, 7, {{1, 1, "Z"}}},
      {"parameters before M do not matter", "\x1b[2MFabc" + raw({14}), 1, 1, 7, {}},
      {"M then a byte other than F shows it", "\x1b[Mx", 1, 2, 7, {{1, 1, "x"}}},
      {"ESC ends music and starts a sequence", "\x1b[MFabc\x1b[3C", 1, 4, 7, {}},
      {"music text takes AVATAR and FF bytes too", "\x1b[MF" + raw({22, 1, 0x1F, 12, 14}), 1, 1, 7, {}},
  });
}

// Operands are collected as raw bytes before anything else looks at them: 27 as an attribute is
// 0x1B and starts no escape, and 10 and 13 as a position are row and column, not line feed and
// carriage return. Where a command number is expected, an unknown byte is drawn and the 22 is
// lost, while a second 22 or an ESC starts afresh.
TEST(ScreenEmulatorAvatar, CursorAndAttributeCommands) {
  runTable({
      {"set attribute", raw({22, 1, 0x1F}), 1, 1, 0x1F, {}},
      {"the collected byte may be ESC", raw({22, 1, 27}), 1, 1, 0x1B, {}},
      {"blink", raw({22, 2}), 1, 1, 0x87, {}},
      {"up", "\x1b[5;5H" + raw({22, 3}), 4, 5, 7, {}},
      {"up stops at the top", raw({22, 3}), 1, 1, 7, {}},
      {"down", raw({22, 4}), 2, 1, 7, {}},
      {"down stops at the bottom", "\x1b[23;5H" + raw({22, 4}), 23, 5, 7, {}},
      {"left", "\x1b[1;5H" + raw({22, 5}), 1, 4, 7, {}},
      {"left stops at the edge", raw({22, 5}), 1, 1, 7, {}},
      {"right", raw({22, 6}), 1, 2, 7, {}},
      {"right stops at the edge", "\x1b[1;80H" + raw({22, 6}), 1, 80, 7, {}},
      {"position", raw({22, 8, 5, 10}), 5, 10, 7, {}},
      {"position clamped to the window", raw({22, 8, 30, 90}), 23, 80, 7, {}},
      {"position 0,0 is the top left", "\x1b[5;5H" + raw({22, 8, 0, 0}), 1, 1, 7, {}},
      {"position takes any byte values", raw({22, 8, 10, 13}), 10, 13, 7, {}},
      {"not a command: the byte shows", raw({22}) + "x", 1, 2, 7, {{1, 1, "x"}}},
      {"byte 0 is no command either", raw({22, 0}), 1, 2, 7, {{1, 1, raw({0})}}},
      {"22 22 starts over", raw({22, 22, 1, 0x1F}), 1, 1, 0x1F, {}},
      {"22 ESC starts a sequence", raw({22, 27}) + "[3C", 1, 4, 7, {}},
  });
}

// Scroll operands are lines, top, left, bottom and right, and 0 lines blanks the area. Corners are
// clamped to the window first; if top then lies below bottom, nothing happens. Clear and fill
// start at the cursor and take the height and width less one: 1, 2 from row 2, column 2 covers
// rows 2 to 3 and columns 2 to 4. Their attribute operand colours the area but leaves currentAttr
// at 7, and the cursor does not move.
TEST(ScreenEmulatorAvatar, LineAndAreaCommands) {
  runTable({
      {"clear to end of line",
       "abcdef\x1b[1;3H\x1b[41m" + raw({22, 7}),
       1,
       3,
       0x47,
       {{1, 1, "ab"}, {1, 3, blanks(78), 0x47}}},
      {"delete character", "abcd\r\x1b[41m" + raw({22, 14}), 1, 1, 0x47, {{1, 1, "bcd"}, {1, 80, " ", 0x47}}},
      {"scroll area up", "a\r\nb\r\nc" + raw({22, 10, 1, 1, 1, 3, 80}), 3, 2, 7, {{1, 1, "b"}, {2, 1, "c"}}},
      {"scroll area down", "a\r\nb\r\nc" + raw({22, 11, 1, 1, 1, 3, 80}), 3, 2, 7, {{2, 1, "a"}, {3, 1, "b"}}},
      {"scroll 0 lines blanks the area", "a\r\nb" + raw({22, 10, 0, 1, 1, 2, 80}), 2, 2, 7, {}},
      {"scroll inside columns",
       "abcd\r\nefgh" + raw({22, 10, 1, 1, 2, 2, 3}),
       2,
       5,
       7,
       {{1, 1, "afgd"}, {2, 1, "e  h"}}},
      {"opened lines take currentAttr",
       "a\r\nb\x1b[41m" + raw({22, 10, 1, 1, 1, 2, 80}),
       2,
       2,
       0x47,
       {{1, 1, "b"}, {2, 1, blanks(80), 0x47}}},
      {"scroll corners clamp to the window, status rows stay",
       "\x1b[22;1Hz" + raw({22, 11, 1, 1, 1, 200, 200}),
       22,
       2,
       7,
       {{23, 1, "z"}}},
      {"crossed corners do nothing", "a" + raw({22, 10, 0, 5, 1, 2, 80}), 1, 2, 7, {{1, 1, "a"}}},
      {"zero corners clamp to the top left", "a" + raw({22, 10, 0, 0, 0, 0, 0}), 1, 2, 7, {}},
      {"clear area from the cursor",
       "abcd\r\nefgh\r\nijkl\x1b[2;2H" + raw({22, 12, 0x47, 1, 2}),
       2,
       2,
       7,
       {{1, 1, "abcd"}, {2, 1, "e"}, {2, 2, blanks(3), 0x47}, {3, 1, "i"}, {3, 2, blanks(3), 0x47}}},
      {"clear area stops at the window corner",
       "\x1b[23;79H" + raw({22, 12, 0x47, 9, 9}),
       23,
       79,
       7,
       {{23, 79, blanks(2), 0x47}}},
      {"fill area", "\x1b[2;3H" + raw({22, 13, 0x1E, '*', 1, 2}), 2, 3, 7, {{2, 3, "***", 0x1E}, {3, 3, "***", 0x1E}}},
      {"fill area stops at the window corner",
       "\x1b[23;79H" + raw({22, 13, 0x1E, '*', 5, 5}),
       23,
       79,
       7,
       {{23, 79, "**", 0x1E}}},
  });
}

// AVATAR cursor up ends insert mode even in row 1, where it cannot move, but an ANSI cursor move
// does not. A repeat overwrites while the mode is on: XX replaces a and b and leaves c in place.
TEST(ScreenEmulatorAvatar, InsertMode) {
  runTable({
      {"characters push the line right", "abc\r" + raw({22, 9}) + "X", 1, 2, 7, {{1, 1, "Xabc"}}},
      {"the cell at the right edge is lost", "\x1b[1;79Hyz\x1b[1;79H" + raw({22, 9}) + "X", 1, 80, 7, {{1, 79, "Xy"}}},
      {"cursor up switches it off", "abc\r" + raw({22, 9, 22, 3}) + "X", 1, 2, 7, {{1, 1, "Xbc"}}},
      {"an ANSI move keeps it", "abc\r" + raw({22, 9}) + "\x1b[1;1HX", 1, 2, 7, {{1, 1, "Xabc"}}},
      {"the repeat command ignores it", "abc\r" + raw({22, 9, 25, 'X', 2}), 1, 3, 7, {{1, 1, "XXc"}}},
  });
}

// Byte 25 takes a character and a count and draws the character as a glyph, so 10 gives no line
// feed. The form 22 25 takes a length, that many bytes and a count, and feeds the bytes back
// through the parser. A pattern of x and ESC [ C run twice thus puts x in columns 1 and 3 and ends
// in column 5. Parser state outlives the replay, so a sequence left open is finished by the
// stream.
TEST(ScreenEmulatorAvatar, Repeats) {
  runTable({
      {"repeat a character", raw({25, 65, 5}), 1, 6, 7, {{1, 1, "AAAAA"}}},
      {"a count of 0 shows nothing", raw({25, 65, 0}), 1, 1, 7, {}},
      {"the character is written, not obeyed", raw({25, 10, 2}), 1, 3, 7, {{1, 1, raw({10, 10})}}},
      {"repeat wraps", "\x1b[1;79H" + raw({25, 'A', 3}), 2, 2, 7, {{1, 79, "AA"}, {2, 1, "A"}}},
      {"repeat scrolls at the bottom right",
       "\x1b[23;80H" + raw({25, 'A', 2}),
       23,
       2,
       7,
       {{22, 80, "A"}, {23, 1, "A"}}},
      {"repeat a pattern", raw({22, 25, 2, 65, 66, 3}), 1, 7, 7, {{1, 1, "ABABAB"}}},
      {"a pattern count of 0 shows nothing", raw({22, 25, 2, 65, 66, 0}) + "x", 1, 2, 7, {{1, 1, "x"}}},
      {"a pattern of length 0 takes its count and shows nothing", raw({22, 25, 0, 5}) + "x", 1, 2, 7, {{1, 1, "x"}}},
      {"a pattern may hold ANSI", raw({22, 25, 4, 'x', 27, '[', 'C', 2}), 1, 5, 7, {{1, 1, "x"}, {1, 3, "x"}}},
      {"a pattern may hold AVATAR", raw({22, 25, 4, 22, 1, 0x1E, 'y', 2}), 1, 3, 0x1E, {{1, 1, "yy", 0x1E}}},
      {"a pattern may hold a character repeat", raw({22, 25, 3, 25, 'A', 2, 2}), 1, 5, 7, {{1, 1, "AAAA"}}},
      {"a pattern may hold a pattern repeat", raw({22, 25, 6, 22, 25, 1, 'A', 2, 'B', 2}), 1, 7, 7, {{1, 1, "AABAAB"}}},
      {"a sequence begun in a pattern goes on in the stream", raw({22, 25, 2, 27, '[', 2}) + "5C", 1, 6, 7, {}},
  });
}

// Only the lead-in byte disappears; its operands are then ordinary bytes, so 1 and 0x1F fill
// columns 1 and 2. EmuSetup{23, false} leaves avatarCaller at its default of true, which this case
// needs.
TEST(ScreenEmulatorSettings, AvatarSwitchedOff) {
  runTable({{"22 is dropped, the rest shows", raw({22, 1, 0x1F}), 1, 3, 7, {{1, 1, raw({1, 0x1F})}}},
            {"25 is dropped, the rest shows", raw({25, 'A', 3}), 1, 3, 7, {{1, 1, "A" + raw({3})}}}},
           EmuSetup{23, false});
}

// An ANSI caller's terminal shows bytes 22 and 25 as the glyphs they are,
// and the sysop's screen mirrors it, the AVATAR switch on or off.
TEST(ScreenEmulatorSettings, AnsiCallerSeesAvatarBytesAsGlyphs) {
  const std::vector<Case> cases = {
      {"22 and its would-be operands are glyphs", raw({22, 1, 0x1F}), 1, 4, 7, {{1, 1, raw({22, 1, 0x1F})}}},
      {"25 repeats nothing", raw({25, 'A', 3}), 1, 4, 7, {{1, 1, raw({25, 'A', 3})}}},
      {"a pattern repeat is text", raw({22, 25, 2, 'A', 'B', 3}), 1, 7, 7, {{1, 1, raw({22, 25, 2, 'A', 'B', 3})}}},
      {"after ESC, 22 is a glyph", "\x1b" + raw({22}) + "x", 1, 3, 7, {{1, 1, raw({22}) + "x"}}},
      // Art that uses them as glyphs, between colours, in a line that wraps.
      {"in coloured art",
       "\x1b[1;31m" + raw({22, 22}) + "\x1b[0;34m" + raw({25}) + "\x1b[1;79H" + raw({22, 25, 22}),
       2,
       2,
       1,
       {{1, 1, raw({22, 22}), 0x0C}, {1, 3, raw({25}), 1}, {1, 79, raw({22, 25}), 1}, {2, 1, raw({22}), 1}}},
  };
  // The same table runs with the switch on and off, since avatarCaller is decided first and the
  // switch must make no difference for an ANSI caller.
  runTable(cases, EmuSetup{23, true, false});
  runTable(cases, EmuSetup{23, false, false});
}

TEST(ScreenEmulatorWindow, SizesAndFallback) {
  // A one-row window: the wrap scrolls the only row away.
  runTable({{"one row", "\x1b[1;80Hab\x1b[9B", 1, 2, 7, {{1, 1, "b"}}}}, EmuSetup{1, true});
  // With 25 rows there are no status rows, so row 30 is clamped to 25 and text may be written
  // there.
  runTable({{"the whole screen", "\x1b[30;1Hx", 25, 2, 7, {{25, 1, "x"}}}}, EmuSetup{25, true});
  // A height outside 1 to 25 falls back to the whole screen and is not clamped to the nearest
  // limit: 0 and -3 give 25 rows, not one.
  for (int rows : {0, -3, 26, 200}) {
    LocalScreenEmulator emu;
    initLocalScreen(emu, rows);
    EXPECT_EQ(emu.bottom, 25) << rows;
    EXPECT_EQ(emu.top, 1);
    EXPECT_EQ(emu.left, 1);
    EXPECT_EQ(emu.right, 80);
  }
}

TEST(ScreenEmulatorWindow, InitResetsStateButKeepsSettings) {
  LocalScreenEmulator emu;
  ScreenBuffer screen;
  emu.avatarOn = false;
  emu.avatarCaller = false;
  // Leaves traces of each kind: a moved cursor, a bright attribute and a cursor sequence stopped
  // in the middle of its number.
  interpret(emu, screen, "\x1b[5;5H\x1b[1m\x1b[12");
  initLocalScreen(emu, 23);
  EXPECT_FALSE(emu.avatarOn);
  EXPECT_FALSE(emu.avatarCaller);
  EXPECT_EQ(emu.currentAttr, 7);
  EXPECT_EQ(emu.cursorRow, 1);
  EXPECT_EQ(emu.cursorCol, 1);
  EXPECT_EQ(emu.state, EmuState::Ground);
  // Start-up does not clear the screen through this.
  EXPECT_EQ(screen.at(5, 5).ch, ' ');
  // If the half-read sequence had survived, H would finish it as a cursor move and draw nothing.
  // Drawn at 1,1, it shows that both parser and cursor were reset.
  interpret(emu, screen, "H");
  EXPECT_EQ(screen.at(1, 1).ch, 'H');
}

// clearWindow blanks in currentAttr, here 0x47, and sends the cursor home. A form feed differs: it
// changes the attribute to 3.
TEST(ScreenEmulatorWindow, ClearWindowLeavesStatusRows) {
  LocalScreenEmulator emu;
  ScreenBuffer screen = freshScreen(23);
  initLocalScreen(emu, 23);
  interpret(emu, screen, "\x1b[10;10Hxyz\x1b[41m");
  clearWindow(emu, screen);
  EXPECT_EQ(emu.cursorRow, 1);
  EXPECT_EQ(emu.cursorCol, 1);
  // Only windowFill and the empty cells matter to expectedScreen; the other fields just complete
  // the Case.
  const Case c{"cleared", "", 1, 1, 0x47, {}, 0x47};
  EXPECT_TRUE(screen == expectedScreen(c, {})) << cellDiff(screen, expectedScreen(c, {}));
}

// Patterns nested as deep as 255 bytes allow, each replayed 255 times, would
// run for ages unbounded; they must end, and leave the status rows alone.
TEST(ScreenEmulatorBounds, NestedPatternsEnd) {
  // Each level adds four bytes: 22, 25, the length and the count. From 1 byte, 63 levels reach
  // 253, the last size whose length still fits in one byte with this step. The stream wraps it
  // once more, so full replay would mean 255 to the power of 64 runs of the innermost A.
  std::string pattern = "A";
  while (pattern.size() + 4 <= 255) pattern = raw({22, 25, static_cast<int>(pattern.size())}) + pattern + raw({255});
  const std::string stream = raw({22, 25, static_cast<int>(pattern.size())}) + pattern + raw({255}) + "\x1b[1;1HZ";
  LocalScreenEmulator emu;
  ScreenBuffer screen = freshScreen(23);
  initLocalScreen(emu, 23);
  interpret(emu, screen, stream);
  EXPECT_EQ(emu.replayDepth, 0);
  // A replay cut short leaves no command half read for the stream to finish.
  EXPECT_EQ(screen.at(1, 1).ch, 'Z');
  // Column 2 shows that the final cursor move was obeyed and Z was the only thing drawn after it,
  // with no leftover command taking those bytes as operands.
  EXPECT_EQ(emu.cursorCol, 2);
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.at(row, col), kStatusMark);
  }
}

// Streams weighted towards the bytes the parsers act on: the status rows never
// change, the cursor stays in the window, and splitting changes nothing.
TEST(ScreenEmulatorBounds, RandomStreamsKeepTheWindow) {
  // Repeated entries raise the odds: ESC, the bracket and 22 appear three times and 25 twice, so
  // many streams get well into a command before it breaks off.
  static constexpr char kAlphabet[] =
      "\x1b\x1b\x1b[[[;;0123456789HfABCDsuJKmnMF\x0e\x16\x16\x16\x19\x19\x08\x09\x0a\x0c\x0d"
      "\x01\x02\x03\x04\x05\x06\x07\x0b\x0d\x0e\xff x";
  std::mt19937 rng(20240601);
  // The highest index is sizeof less 2, because sizeof also counts the zero that ends the literal.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    for (int i = 0; i < 1500; ++i) {
      // One byte in seven may have any value, which brings in bytes the alphabet lacks, zero among
      // them. The rest come from the weighted list.
      stream += (i % 7 == 0) ? static_cast<char>(anyByte(rng)) : kAlphabet[pick(rng)];
    }
    // The window height cycles through 1 to 25, so 300 rounds try each height twelve times,
    // including the one-row window, where a wrap scrolls at once, and the full screen, which has
    // no status rows to check.
    const EmuSetup setup{1 + round % 25, true};
    const Outcome whole = runChunks(setup, {stream});
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < stream.size(); ++i) bytes.push_back(std::string_view(stream).substr(i, 1));
    const Outcome split = runChunks(setup, bytes);
    const LocalScreenEmulator& e = whole.emu;
    ASSERT_TRUE(e.cursorRow >= e.top && e.cursorRow <= e.bottom && e.cursorCol >= e.left && e.cursorCol <= e.right)
        << "round " << round;
    for (int row = setup.textRows + 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) ASSERT_EQ(whole.screen.at(row, col), kStatusMark) << round;
    }
    // The whole run is the reference: any parser state lost between two calls of interpret shows
    // up as a different cell here, or as a different cursor or attribute below.
    ASSERT_TRUE(whole.screen == split.screen) << "round " << round << "\n" << cellDiff(split.screen, whole.screen);
    ASSERT_EQ(whole.emu.cursorRow, split.emu.cursorRow);
    ASSERT_EQ(whole.emu.cursorCol, split.emu.cursorCol);
    ASSERT_EQ(whole.emu.currentAttr, split.emu.currentAttr);
  }
}

}  // namespace
}  // namespace wishlizt
