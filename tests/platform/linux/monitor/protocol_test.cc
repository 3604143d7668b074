// The monitor's wire: frames that carry only what changed, keys, and what
// either side must refuse.
#include "platform/linux/monitor/protocol.h"

#include <gtest/gtest.h>

namespace wishlizt::monitor {
namespace {

// Each cell's value comes from its position, so a cell that lands in the wrong column shows up in
// a comparison. The character byte reaches at most 25 * 7 + 80 = 255 and is never cut by the mask.
// The cursor sits in the last row and column, the upper limits a frame must accept.
ScreenState sample() {
  ScreenState s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      s.cells.at(r, c) = Cell{static_cast<uint8_t>((r * 7 + c) & 0xFF), static_cast<uint8_t>(r + c)};
  s.cursorRow = 25;
  s.cursorCol = 80;
  s.cursorVisible = false;
  return s;
}

TEST(MonitorFrame, TheFirstCarriesAllAndLaterOnesOnlyTheChanges) {
  const ScreenState screen = sample();
  ScreenState seen;
  ASSERT_TRUE(applyFrame(encodeFrame(nullptr, screen), seen));
  EXPECT_EQ(seen, screen);

  ScreenState next = screen;
  next.cells.at(1, 1) = Cell{'A', 0x1B};
  next.cells.at(1, 3) = Cell{'B', 0x1B};  // a one-cell gap joins the run
  next.cells.at(12, 80) = Cell{'C', 0x07};
  next.cells.at(25, 1) = Cell{'D', 0x07};
  const std::string frame = encodeFrame(&screen, next);
  // A run is a row, column and count byte, then two bytes a cell. Columns 1 to 3 go as one run
  // with the unchanged column 2 inside, since those two bytes cost less than another three-byte
  // header: 3 + 9 + 5 + 5 = 22.
  EXPECT_EQ(frame.size(), 3 + (3 + 3 * 2) + (3 + 2) + (3 + 2)) << "cursor, then three runs";
  // This works only because seen already holds the first screen: the frame leaves out unchanged
  // cells.
  ASSERT_TRUE(applyFrame(frame, seen));
  EXPECT_EQ(seen, next);

  EXPECT_EQ(encodeFrame(&next, next), "") << "nothing changed, nothing to send";
  ScreenState moved = next;
  moved.cursorCol = 1;
  // A cursor move alone sends row 25, column 1 and hidden, with no run after it. The explicit
  // length keeps the trailing NUL.
  EXPECT_EQ(encodeFrame(&next, moved), std::string("\x19\x01\x00", 3));
}

TEST(MonitorFrame, MalformedFramesAreRefused) {
  // The run cases start with a valid cursor, so the refusal must come from the run itself. In the
  // one past column 80, 0x50 is column 80 and two cells would reach 81, though both cells are
  // supplied.
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"no cursor", std::string("\x01\x01", 2)},
      {"cursor below the screen", std::string("\x1A\x01\x01", 3)},
      {"cursor column 0", std::string("\x01\x00\x01", 3)},
      {"visibility not 0 or 1", std::string("\x01\x01\x02", 3)},
      {"run header cut short", std::string("\x01\x01\x01\x01\x01", 5)},
      {"run on row 26", std::string("\x01\x01\x01\x1A\x01\x01xy", 8)},
      {"run past column 80", std::string("\x01\x01\x01\x01\x50\x02xyxy", 10)},
      {"empty run", std::string("\x01\x01\x01\x01\x01\x00", 6)},
      {"cells missing", std::string("\x01\x01\x01\x01\x01\x02xy", 8)},
  };
  for (const auto& c : cases) {
    ScreenState s;
    EXPECT_FALSE(applyFrame(c.payload, s)) << c.what;
  }
}

TEST(MonitorKeys, OnlyWhatAKeyboardGivesIsAKey) {
  // Extended keys are a NUL and a code byte, and scan is that byte negated: 0x83 gives -131, so it
  // must be read as unsigned.
  const ConsoleKey keys[] = {
      {"a", 'a', false},
      {std::string("\0\x48", 2), -72, false},  // Up
      {std::string("\0\x2E", 2), -46, true},   // ALT-C
      {std::string("\0\x83", 2), -131, true},  // ALT-equals
  };
  for (const ConsoleKey& k : keys) {
    ConsoleKey back;
    ASSERT_TRUE(decodeKey(encodeKey(k), back)) << k.scan;
    EXPECT_EQ(back, k);
  }
  const std::string refused[] = {
      std::string("\0", 1),            // no key
      std::string("\0\0", 2),          // NUL
      std::string("\1a", 2),           // ALT with a byte: chords are extended
      std::string("\0ab", 3),          // two bytes without the NUL lead
      std::string("\0\0\0", 3),        // scan code 0
      std::string("\2\0\x2E", 3),      // unknown flags
      std::string("\0\0\x2E\x2E", 4),  // too long
  };
  for (const std::string& p : refused) {
    ConsoleKey k;
    EXPECT_FALSE(decodeKey(p, k)) << p.size();
  }
}

TEST(MonitorMessages, AreTakenWholeAndStrangeOnesRefused) {
  std::string wire;
  appendMessage(wire, MessageType::Role, "\1");
  appendMessage(wire, MessageType::Notice, std::string(300, 'n'));
  Message m;
  // The role message takes four bytes, three of header and one of payload, so the fifth is the
  // notice's first.
  std::string part = wire.substr(0, 5);
  EXPECT_EQ(takeMessage(part, m), Take::Whole);
  EXPECT_EQ(m.type, MessageType::Role);
  EXPECT_EQ(m.payload, "\1");
  // The partial message must stay in the buffer, or the bytes appended next would not complete it.
  EXPECT_EQ(takeMessage(part, m), Take::Incomplete) << "the notice has not all arrived";
  part += wire.substr(5);
  EXPECT_EQ(takeMessage(part, m), Take::Whole);
  EXPECT_EQ(m.payload.size(), 300u);
  EXPECT_TRUE(part.empty());

  std::string unknown("Z\1\0x", 4);
  EXPECT_EQ(takeMessage(unknown, m), Take::Malformed);
  std::string huge("K\xFF\xFF", 3);
  EXPECT_EQ(takeMessage(huge, m), Take::Malformed) << "longer than any message";
}

TEST(MonitorMessages, AreReadyWhenTakingWouldNotWait) {
  std::string wire;
  appendMessage(wire, MessageType::Key, std::string("\0x", 2));
  EXPECT_FALSE(messageReady(""));
  EXPECT_FALSE(messageReady(wire.substr(0, 2))) << "half a header";
  EXPECT_FALSE(messageReady(wire.substr(0, 4))) << "half a payload";
  EXPECT_TRUE(messageReady(wire));
  EXPECT_TRUE(messageReady(wire + "K")) << "a whole one first";
  // A malformed start counts as ready because takeMessage refuses it at once, without more bytes.
  EXPECT_TRUE(messageReady("Z")) << "no message starts so";
  EXPECT_TRUE(messageReady(std::string("K\xFF\xFF", 3))) << "longer than any message";
}

}  // namespace
}  // namespace wishlizt::monitor
