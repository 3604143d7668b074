// The local screen emulator's state: a plain value that the run holds and
// term/screen_emulator.h interprets bytes into.
#pragma once

#include <array>
#include <cstdint>

namespace wishlizt {

// Where the interpreter stands between two bytes. A sequence may be split
// over any number of calls: the state says where the next byte goes.
enum class EmuState : uint8_t {
  Ground,          // characters and control bytes
  Escape,          // after ESC
  CsiEntry,        // after ESC [: a private marker, or the first parameter
  CsiParams,       // parameters up to the final byte
  CsiSkip,         // a private sequence, read to its final byte for nothing
  MusicLead,       // after the final byte M: an F starts music text
  MusicText,       // swallowed up to byte 14
  AvatarCommand,   // after the AVATAR lead-in 22: the command byte
  AvatarOperands,  // a command's bytes, `wanted` of them
};

// AVATAR operations by name; the values are the command codes that follow
// the lead-in 22. RepeatChar follows byte 25 alone, and the pattern's bytes
// and count are the steps of PatternLength.
enum class AvatarOp : uint8_t {
  None = 0,
  Attr = 1,
  Blink = 2,
  Up = 3,
  Down = 4,
  Left = 5,
  Right = 6,
  ClearToEnd = 7,
  Position = 8,
  InsertOn = 9,
  ScrollUp = 10,
  ScrollDown = 11,
  ClearArea = 12,
  FillArea = 13,
  DeleteChar = 14,
  PatternLength = 25,
  RepeatChar = 26,
  PatternBytes = 27,
  PatternCount = 28,
};

// A repeat pattern may hold further repeat commands. Each replay level keeps
// its own copy of the pattern, and all levels under one outermost replay share
// one byte budget, the most a single un-nested replay can feed (255 x 255).
inline constexpr int kMaxReplayDepth = 4;
inline constexpr int32_t kReplayBudget = 255 * 255;

struct LocalScreenEmulator {
  // Window, inclusive, 1-based.
  int left = 1, top = 1, right = 80, bottom = 23;
  int cursorCol = 1, cursorRow = 1;
  int savedCol = 1, savedRow = 1;
  // The door's model of the caller's colours, by the PC's codes alone.
  uint8_t currentAttr = 7;
  // What the local screen draws in: currentAttr, but after a 256-colour or
  // 24-bit code the PC colour nearest to it.
  uint8_t shownAttr = 7;
  uint8_t modelAttr = 7;  // currentAttr as the last interpret() left it
  bool insertMode = false;
  bool avatarOn = true;  // doorSettings entry 19: when off, the AVATAR lead-ins are dropped
  // The caller's terminal reads AVATAR. Any other shows bytes 22 and 25 as
  // glyphs, and so does the local screen, which mirrors it.
  bool avatarCaller = true;
  // Rows a line feed at the bottom scrolled out of the window: how far a
  // screen runs past it.
  int64_t linesScrolled = 0;

  EmuState state = EmuState::Ground;
  // ANSI parameters: ten are stored at most, slot 10 is never written.
  int accumulator = 0;
  bool digitSeen = false;
  int paramCount = 0;
  std::array<int, 11> params{};
  // AVATAR operands.
  AvatarOp pending = AvatarOp::None;  // runs when `wanted` bytes are in
  int wanted = 0;
  int collectedLen = 0;
  std::array<uint8_t, 255> collected{};
  int patternLen = 0;
  std::array<uint8_t, 255> pattern{};

  int replayDepth = 0;
  int32_t replayBudget = 0;
  bool replayCut = false;  // the budget ran out during this replay
  std::array<std::array<uint8_t, 255>, kMaxReplayDepth> replayFrames{};
};

}  // namespace wishlizt
