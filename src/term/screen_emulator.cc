// The local screen's interpreter: one state machine. Each state has one
// function, reached through the one switch in `feed`; a state function takes
// the bytes it can and returns where it stopped. A state that hands a byte
// back to the ground state returns without taking it, so the ground state
// reads it next. Wrap is immediate, as on a PC.
#include "term/screen_emulator.h"

#include <algorithm>
#include <cstddef>

namespace wishlizt {

namespace {

using Emu = LocalScreenEmulator;
using Byte = const uint8_t*;

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kMusicEnd = 14;
constexpr uint8_t kAvatarLead = 22;
constexpr uint8_t kAvatarRepeat = 25;
constexpr uint8_t kEsc = 27;

// The bytes the ground state acts on; every other byte is a character.
constexpr uint32_t kGroundControls = 1u << kBackspace | 1u << kTab | 1u << kLineFeed | 1u << kFormFeed | 1u << kReturn |
                                     1u << kAvatarLead | 1u << kAvatarRepeat | 1u << kEsc;
constexpr bool isGroundControl(uint8_t b) { return b < 32 && ((kGroundControls >> b) & 1u) != 0; }
constexpr bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
// A sequence whose parameters begin with one of these is private to some
// other terminal: nothing here acts on it.
constexpr bool isPrivateMarker(uint8_t b) { return b == '?' || b == '=' || b == '<' || b == '>'; }
// Parameter and intermediate bytes, and the final bytes that end a sequence.
constexpr bool isSequenceInner(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
constexpr bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

Byte feed(Emu& emu, ScreenBuffer& screen, Byte p, Byte end);

Cell* lineOf(ScreenBuffer& screen, int row) { return &screen.at(row, 1); }

void blankSpan(ScreenBuffer& screen, int row, int from, int to, uint8_t attr) {
  Cell* line = lineOf(screen, row);
  std::fill(line + (from - 1), line + to, Cell{' ', attr});
}

void scrollWindowUp(Emu& emu, ScreenBuffer& screen) {
  if (emu.left != 1 || emu.right != kScreenCols) {
    scrollCells(screen, ScrollDir::Up, emu.top, emu.left, emu.bottom, emu.right, 1, emu.shownAttr);
    return;
  }
  // Full-width rows lie end to end: long scrollers make this one move.
  Cell* first = lineOf(screen, emu.top);
  Cell* last = lineOf(screen, emu.bottom);
  std::copy(first + kScreenCols, last + kScreenCols, first);
  std::fill(last, last + kScreenCols, Cell{' ', emu.shownAttr});
}

void lineFeed(Emu& emu, ScreenBuffer& screen) {
  if (++emu.cursorRow > emu.bottom) {
    emu.cursorRow = emu.bottom;
    ++emu.linesScrolled;
    scrollWindowUp(emu, screen);
  }
}

void advance(Emu& emu, ScreenBuffer& screen) {
  if (++emu.cursorCol > emu.right) {
    emu.cursorCol = emu.left;
    lineFeed(emu, screen);
  }
}

void putChar(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  Cell* line = lineOf(screen, emu.cursorRow);
  if (emu.insertMode) {
    std::copy_backward(line + (emu.cursorCol - 1), line + (emu.right - 1), line + emu.right);
  }
  line[emu.cursorCol - 1] = Cell{b, emu.shownAttr};
  advance(emu, screen);
}

// A run of characters, insert mode off, a row piece at a time: find where
// the piece ends, then copy it. The first byte is known to be a character.
Byte putRun(Emu& emu, ScreenBuffer& screen, Byte p, Byte end) {
  // A local: a byte store may alias the emulator, so the field would be read
  // again after every cell.
  const uint8_t attr = emu.shownAttr;
  for (;;) {
    Cell* line = lineOf(screen, emu.cursorRow);
    Cell* out = line + (emu.cursorCol - 1);
    const std::ptrdiff_t room = emu.right - emu.cursorCol + 1;
    Byte stop = end - p > room ? p + room : end;
    Byte q = p + 1;
    while (q != stop && !isGroundControl(*q)) ++q;
    for (; p != q; ++p, ++out) *out = Cell{*p, attr};
    if (out - line < emu.right) {
      emu.cursorCol = static_cast<int>(out - line) + 1;
      return p;
    }
    emu.cursorCol = emu.left;
    lineFeed(emu, screen);
    if (p == end || isGroundControl(*p)) return p;
  }
}

void collectOperands(Emu& emu, AvatarOp op, int count) {
  emu.state = EmuState::AvatarOperands;
  emu.pending = op;
  emu.wanted = count;
  emu.collectedLen = 0;
}

void resetParams(Emu& emu) {
  emu.accumulator = 0;
  emu.paramCount = 0;
  emu.digitSeen = false;
  emu.params.fill(1);
}

// ---- AVATAR operations, each given its operand bytes.

// Blanks or fills the rectangle from the cursor, `lines` rows down and
// `columns` across, cut at the window's lower-right corner.
void fillFromCursor(Emu& emu, ScreenBuffer& screen, int lines, int columns, Cell cell) {
  const int lastRow = std::min(emu.cursorRow + lines, emu.bottom);
  const int lastCol = std::min(emu.cursorCol + columns, emu.right);
  for (int row = emu.cursorRow; row <= lastRow; ++row) {
    Cell* line = lineOf(screen, row);
    std::fill(line + (emu.cursorCol - 1), line + lastCol, cell);
  }
}

void scrollArea(Emu& emu, ScreenBuffer& screen, ScrollDir dir, const uint8_t* p) {
  const int top = std::clamp<int>(p[1], emu.top, emu.bottom);
  const int left = std::clamp<int>(p[2], emu.left, emu.right);
  const int bottom = std::clamp<int>(p[3], emu.top, emu.bottom);
  const int right = std::clamp<int>(p[4], emu.left, emu.right);
  // Corners that come out crossed name no rectangle: nothing moves.
  if (top > bottom || left > right) return;
  scrollCells(screen, dir, top, left, bottom, right, p[0], emu.shownAttr);
}

// Feeds the stored pattern `count` times. Each level replays its own copy,
// since a repeat inside the pattern stores a new one; depth and total bytes
// are bounded, so no stream can recurse or loop without end.
void replayPattern(Emu& emu, ScreenBuffer& screen, int count) {
  const int len = emu.patternLen;
  emu.patternLen = 0;
  if (emu.replayDepth == 0) emu.replayBudget = kReplayBudget;
  if (len == 0 || count == 0 || emu.replayDepth >= kMaxReplayDepth) return;
  std::array<uint8_t, 255>& frame = emu.replayFrames[static_cast<size_t>(emu.replayDepth)];
  std::copy_n(emu.pattern.begin(), len, frame.begin());
  ++emu.replayDepth;
  for (int pass = 0; pass < count; ++pass) {
    const int n = std::min<int32_t>(len, emu.replayBudget);
    if (n < len) emu.replayCut = true;
    if (n == 0) break;
    emu.replayBudget -= n;
    feed(emu, screen, frame.data(), frame.data() + n);
  }
  --emu.replayDepth;
  // A replay cut short may stop inside a command; the stream that follows
  // must not complete it.
  if (emu.replayDepth == 0 && emu.replayCut) {
    emu.replayCut = false;
    emu.state = EmuState::Ground;
  }
}

void opAttr(Emu& emu, ScreenBuffer&, const uint8_t* p) { emu.currentAttr = emu.shownAttr = p[0]; }
void opBlink(Emu& emu, ScreenBuffer&, const uint8_t*) {
  emu.currentAttr |= 0x80;
  emu.shownAttr |= 0x80;
}
void opUp(Emu& emu, ScreenBuffer&, const uint8_t*) { emu.cursorRow = std::max(emu.cursorRow - 1, emu.top); }
void opDown(Emu& emu, ScreenBuffer&, const uint8_t*) { emu.cursorRow = std::min(emu.cursorRow + 1, emu.bottom); }
void opLeft(Emu& emu, ScreenBuffer&, const uint8_t*) { emu.cursorCol = std::max(emu.cursorCol - 1, emu.left); }
void opRight(Emu& emu, ScreenBuffer&, const uint8_t*) { emu.cursorCol = std::min(emu.cursorCol + 1, emu.right); }
void opClearToEnd(Emu& emu, ScreenBuffer& screen, const uint8_t*) {
  blankSpan(screen, emu.cursorRow, emu.cursorCol, emu.right, emu.shownAttr);
}
void opPosition(Emu& emu, ScreenBuffer&, const uint8_t* p) {
  emu.cursorRow = std::clamp<int>(p[0], emu.top, emu.bottom);
  emu.cursorCol = std::clamp<int>(p[1], emu.left, emu.right);
}
void opInsertOn(Emu& emu, ScreenBuffer&, const uint8_t*) { emu.insertMode = true; }
void opScrollUp(Emu& emu, ScreenBuffer& screen, const uint8_t* p) { scrollArea(emu, screen, ScrollDir::Up, p); }
void opScrollDown(Emu& emu, ScreenBuffer& screen, const uint8_t* p) { scrollArea(emu, screen, ScrollDir::Down, p); }
void opClearArea(Emu& emu, ScreenBuffer& screen, const uint8_t* p) {
  fillFromCursor(emu, screen, p[1], p[2], Cell{' ', p[0]});
}
void opFillArea(Emu& emu, ScreenBuffer& screen, const uint8_t* p) {
  fillFromCursor(emu, screen, p[2], p[3], Cell{p[1], p[0]});
}
void opDeleteChar(Emu& emu, ScreenBuffer& screen, const uint8_t*) {
  Cell* line = lineOf(screen, emu.cursorRow);
  std::copy(line + emu.cursorCol, line + emu.right, line + (emu.cursorCol - 1));
  line[emu.right - 1] = Cell{' ', emu.shownAttr};
}
void opPatternLength(Emu& emu, ScreenBuffer&, const uint8_t* p) {
  // A pattern of length 0 is an empty pattern: its count byte is still read,
  // and nothing is replayed.
  emu.patternLen = 0;
  if (p[0] == 0) {
    collectOperands(emu, AvatarOp::PatternCount, 1);
  } else {
    collectOperands(emu, AvatarOp::PatternBytes, p[0]);
  }
}
void opRepeatChar(Emu& emu, ScreenBuffer& screen, const uint8_t* p) {
  for (int i = 0; i < p[1]; ++i) {
    lineOf(screen, emu.cursorRow)[emu.cursorCol - 1] = Cell{p[0], emu.shownAttr};
    advance(emu, screen);
  }
}
void opPatternBytes(Emu& emu, ScreenBuffer&, const uint8_t* p) {
  std::copy_n(p, emu.collectedLen, emu.pattern.begin());
  emu.patternLen = emu.collectedLen;
  collectOperands(emu, AvatarOp::PatternCount, 1);
}
void opPatternCount(Emu& emu, ScreenBuffer& screen, const uint8_t* p) { replayPattern(emu, screen, p[0]); }

struct AvatarEntry {
  AvatarOp op;
  uint8_t operands;  // bytes collected before it runs
  bool command;      // reached by its code after the lead-in 22
  bool keepsInsert;  // every other command ends insert mode
  void (*run)(Emu&, ScreenBuffer&, const uint8_t* operands);
};

// PatternBytes collects as many bytes as PatternLength read, so its count
// here is never used.
constexpr AvatarEntry kAvatarOps[] = {
    {AvatarOp::Attr, 1, true, false, opAttr},
    {AvatarOp::Blink, 0, true, false, opBlink},
    {AvatarOp::Up, 0, true, false, opUp},
    {AvatarOp::Down, 0, true, false, opDown},
    {AvatarOp::Left, 0, true, false, opLeft},
    {AvatarOp::Right, 0, true, false, opRight},
    {AvatarOp::ClearToEnd, 0, true, false, opClearToEnd},
    {AvatarOp::Position, 2, true, false, opPosition},
    {AvatarOp::InsertOn, 0, true, true, opInsertOn},
    {AvatarOp::ScrollUp, 5, true, false, opScrollUp},
    {AvatarOp::ScrollDown, 5, true, false, opScrollDown},
    {AvatarOp::ClearArea, 3, true, false, opClearArea},
    {AvatarOp::FillArea, 4, true, false, opFillArea},
    {AvatarOp::DeleteChar, 0, true, false, opDeleteChar},
    {AvatarOp::PatternLength, 1, true, true, opPatternLength},
    {AvatarOp::RepeatChar, 2, false, false, opRepeatChar},
    {AvatarOp::PatternBytes, 0, false, false, opPatternBytes},
    {AvatarOp::PatternCount, 1, false, false, opPatternCount},
};

// The table by code, so a command byte or a pending operation is one look-up.
constexpr size_t kAvatarCodes = 32;
constexpr std::array<const AvatarEntry*, kAvatarCodes> kAvatarByCode = [] {
  std::array<const AvatarEntry*, kAvatarCodes> byCode{};
  for (const AvatarEntry& e : kAvatarOps) byCode[static_cast<size_t>(e.op)] = &e;
  return byCode;
}();

const AvatarEntry& avatarEntry(AvatarOp op) { return *kAvatarByCode[static_cast<size_t>(op)]; }

const AvatarEntry* avatarCommand(uint8_t code) {
  const AvatarEntry* e = code < kAvatarCodes ? kAvatarByCode[code] : nullptr;
  return e != nullptr && e->command ? e : nullptr;
}

// ---- ANSI parameters.

void storeParam(Emu& emu) {
  if (emu.paramCount < 10 && emu.digitSeen) {
    emu.params[static_cast<size_t>(emu.paramCount++)] = emu.accumulator;
    emu.accumulator = 0;
    emu.digitSeen = false;
  }
}

int param(const Emu& emu, size_t slot) { return emu.params[slot] == 0 ? 1 : emu.params[slot]; }

// The PC colour nearest to an RGB colour.
uint8_t nearestPcColour(int r, int g, int b) {
  uint8_t best = 0;
  int bestDistance = 1 << 30;
  for (size_t c = 0; c < kPcColours.size(); ++c) {
    const int dr = r - static_cast<int>(kPcColours[c] >> 16);
    const int dg = g - static_cast<int>((kPcColours[c] >> 8) & 0xFF);
    const int db = b - static_cast<int>(kPcColours[c] & 0xFF);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = static_cast<uint8_t>(c);
      bestDistance = distance;
    }
  }
  return best;
}

// A colour of the 256-colour table: its first 16 are the terminal's own
// colours, then a 6x6x6 cube and 24 greys.
uint8_t indexedPcColour(int n) {
  if (n < 8) return kAnsiPcColourMap[static_cast<size_t>(n)];
  if (n < 16) return static_cast<uint8_t>(kAnsiPcColourMap[static_cast<size_t>(n - 8)] | 8);
  if (n >= 232) {
    const int grey = 8 + 10 * (n - 232);
    return nearestPcColour(grey, grey, grey);
  }
  const auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
  n -= 16;
  return nearestPcColour(level(n / 36), level(n / 6 % 6), level(n % 6));
}

// The colour of 38 or 48 at slot `i`, in its 5;n or 2;r;g;b form, or -1 when
// it names none; `i` moves past everything the colour used, so none of its
// numbers is taken for an attribute of its own (the 5 for blink).
int extendedColour(const Emu& emu, int& i) {
  const auto at = [&](int slot) { return emu.params[static_cast<size_t>(slot)]; };
  const int left = emu.paramCount - i - 1;
  if (left >= 1 && at(i + 1) == 5) {
    if (left < 2) {
      i = emu.paramCount;
      return -1;
    }
    i += 2;
    return at(i) <= 255 ? indexedPcColour(at(i)) : -1;
  }
  if (left >= 1 && at(i + 1) == 2) {
    if (left < 4) {
      i = emu.paramCount;
      return -1;
    }
    i += 4;
    const int r = at(i - 2), g = at(i - 1), b = at(i);
    return r <= 255 && g <= 255 && b <= 255 ? nearestPcColour(r, g, b) : -1;
  }
  return -1;
}

// One of the codes the PC knew.
void applyCode(uint8_t& a, int v) {
  if (v == 0) {
    a = 7;
  } else if (v == 1) {
    a |= 0x08;
  } else if (v == 5) {
    a |= 0x80;
  } else if (v == 7) {
    a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
  } else if (v >= 30 && v <= 37) {
    a = static_cast<uint8_t>((a & ~0x07) | kAnsiPcColourMap[static_cast<size_t>(v - 30)]);
  } else if (v >= 40 && v <= 47) {
    a = static_cast<uint8_t>((a & ~0x70) | (kAnsiPcColourMap[static_cast<size_t>(v - 40)] << 4));
  }
}

// The door's model of the caller's colours reads every number as a code
// of its own, 38 and 48 as none: the codes the door sends next are chosen
// by it, and a terminal of any kind did with the colour what it does. The
// local screen shows the colour itself, as the nearest PC colour.
void selectGraphic(Emu& emu) {
  const int count = std::max(emu.paramCount, 1);
  for (int i = 0; i < count; ++i) {
    applyCode(emu.currentAttr, emu.paramCount == 0 ? 0 : emu.params[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < count; ++i) {
    const int v = emu.paramCount == 0 ? 0 : emu.params[static_cast<size_t>(i)];
    uint8_t& a = emu.shownAttr;
    if (v == 38 || v == 48) {
      const int colour = extendedColour(emu, i);
      if (colour < 0) continue;
      // A background has three bits: the fourth would be blink.
      a = v == 38 ? static_cast<uint8_t>((a & ~0x0F) | colour) : static_cast<uint8_t>((a & ~0x70) | (colour & 7) << 4);
    } else {
      applyCode(a, v);
    }
  }
}

// Runs the final byte of an ANSI sequence. False: the byte is no final this
// interpreter knows, and goes to the ground state.
bool runFinal(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  switch (b) {
    case 'H':
    case 'f':
      emu.cursorRow = std::min(param(emu, 0) + emu.top - 1, emu.bottom);
      emu.cursorCol = std::min(param(emu, 1) + emu.left - 1, emu.right);
      return true;
    case 'A': emu.cursorRow = std::max(emu.cursorRow - param(emu, 0), emu.top); return true;
    case 'B': emu.cursorRow = std::min(emu.cursorRow + param(emu, 0), emu.bottom); return true;
    case 'C': emu.cursorCol = std::min(emu.cursorCol + param(emu, 0), emu.right); return true;
    case 'D': emu.cursorCol = std::max(emu.cursorCol - param(emu, 0), emu.left); return true;
    case 's':
      emu.savedRow = emu.cursorRow;
      emu.savedCol = emu.cursorCol;
      return true;
    case 'u':
      emu.cursorRow = emu.savedRow;
      emu.cursorCol = emu.savedCol;
      return true;
    case 'J': clearWindow(emu, screen); return true;
    case 'K': blankSpan(screen, emu.cursorRow, emu.cursorCol, emu.right, emu.shownAttr); return true;
    case 'm': selectGraphic(emu); return true;
    case 'n':  // no status report goes back
    case 'h':
    case 'l': return true;  // the local screen has no modes to set
    default: return false;
  }
}

// ---- The states.

Byte onGround(Emu& emu, ScreenBuffer& screen, Byte p, Byte end) {
  const uint8_t b = *p;
  if (!isGroundControl(b)) {
    // Characters go a row piece at a time; one per trip through the switch
    // measured about a fifth slower over the art corpus (emulator_bench).
    if (!emu.insertMode) return putRun(emu, screen, p, end);
    putChar(emu, screen, b);
    return p + 1;
  }
  switch (b) {
    case kAvatarLead:
    case kAvatarRepeat:
      // An AVATAR caller's lead-ins are dropped while the switch is off.
      if (!emu.avatarCaller) {
        putChar(emu, screen, b);
      } else if (emu.avatarOn && b == kAvatarLead) {
        emu.state = EmuState::AvatarCommand;
        emu.collectedLen = 0;
      } else if (emu.avatarOn) {
        collectOperands(emu, AvatarOp::RepeatChar, avatarEntry(AvatarOp::RepeatChar).operands);
      }
      break;
    case kFormFeed:
      emu.currentAttr = emu.shownAttr = 3;
      clearWindow(emu, screen);
      break;
    case kEsc: emu.state = EmuState::Escape; break;
    case kReturn: emu.cursorCol = emu.left; break;
    case kLineFeed: lineFeed(emu, screen); break;
    case kBackspace:
      if (emu.cursorCol > emu.left) {
        --emu.cursorCol;
        lineOf(screen, emu.cursorRow)[emu.cursorCol - 1] = Cell{' ', emu.shownAttr};
      }
      break;
    case kTab: emu.cursorCol = std::min(emu.cursorCol / 8 * 8 + 8, emu.right); break;
    default: break;
  }
  return p + 1;
}

Byte onEscape(Emu& emu, ScreenBuffer&, Byte p, Byte) {
  if (*p != '[') {
    // The ESC is lost; the byte is read as if it came alone.
    emu.state = EmuState::Ground;
    return p;
  }
  emu.state = EmuState::CsiEntry;
  resetParams(emu);
  return p + 1;
}

Byte onCsiEntry(Emu& emu, ScreenBuffer&, Byte p, Byte) {
  if (isPrivateMarker(*p)) {
    emu.state = EmuState::CsiSkip;
    return p + 1;
  }
  emu.state = EmuState::CsiParams;
  return p;
}

// Parameter bytes are most of what ANSI art holds, so this state reads all
// it can before it returns: a trip through the switch per byte measured about
// a fifth slower over the art corpus (bench/emulator_bench.cc).
Byte onCsiParams(Emu& emu, ScreenBuffer& screen, Byte p, Byte end) {
  for (; p != end; ++p) {
    const uint8_t b = *p;
    if (isDigit(b)) {
      if (emu.accumulator >= 199) {
        // Too long a number ends the sequence, and the digit shows.
        emu.state = EmuState::Ground;
        return p;
      }
      emu.accumulator = emu.accumulator * 10 + (b - '0');
      emu.digitSeen = true;
      continue;
    }
    // Every other byte takes the parameter in progress; those that use none
    // lose nothing by it, as the next sequence starts afresh.
    storeParam(emu);
    if (b == ';') continue;
    if (b == 'M') {
      emu.state = EmuState::MusicLead;
      return p + 1;
    }
    emu.state = EmuState::Ground;
    return runFinal(emu, screen, b) ? p + 1 : p;
  }
  return p;
}

// A byte that belongs to no sequence ends the skip and is read as usual, so
// a cut-off sequence swallows no text.
Byte onCsiSkip(Emu& emu, ScreenBuffer&, Byte p, Byte end) {
  for (; p != end; ++p) {
    if (isSequenceInner(*p)) continue;
    emu.state = EmuState::Ground;
    return isFinalByte(*p) ? p + 1 : p;
  }
  return p;
}

Byte onMusicLead(Emu& emu, ScreenBuffer&, Byte p, Byte) {
  if (*p != 'F') {
    emu.state = EmuState::Ground;
    return p;
  }
  emu.state = EmuState::MusicText;
  return p + 1;
}

// Nothing is played, so the music text is not kept. An ESC ends it and
// starts a sequence of its own.
Byte onMusicText(Emu& emu, ScreenBuffer&, Byte p, Byte end) {
  for (; p != end; ++p) {
    if (*p == kMusicEnd) {
      emu.state = EmuState::Ground;
      return p + 1;
    }
    if (*p == kEsc) {
      emu.state = EmuState::Ground;
      return p;
    }
  }
  return p;
}

Byte onAvatarCommand(Emu& emu, ScreenBuffer& screen, Byte p, Byte) {
  emu.state = EmuState::Ground;
  const AvatarEntry* e = avatarCommand(*p);
  // Not a command: the lead-in is lost and the byte goes on as usual.
  if (e == nullptr) return p;
  if (!e->keepsInsert) emu.insertMode = false;
  if (e->operands == 0) {
    e->run(emu, screen, nullptr);
  } else {
    collectOperands(emu, e->op, e->operands);
  }
  return p + 1;
}

// Every byte, whatever its value, is an operand.
Byte onAvatarOperands(Emu& emu, ScreenBuffer& screen, Byte p, Byte end) {
  const int take = static_cast<int>(std::min<std::ptrdiff_t>(emu.wanted - emu.collectedLen, end - p));
  std::copy_n(p, take, emu.collected.begin() + emu.collectedLen);
  emu.collectedLen += take;
  p += take;
  if (emu.collectedLen == emu.wanted) {
    emu.state = EmuState::Ground;
    avatarEntry(emu.pending).run(emu, screen, emu.collected.data());
  }
  return p;
}

Byte feed(Emu& emu, ScreenBuffer& screen, Byte p, Byte end) {
  while (p != end) {
    switch (emu.state) {
      case EmuState::Ground: p = onGround(emu, screen, p, end); break;
      case EmuState::Escape: p = onEscape(emu, screen, p, end); break;
      case EmuState::CsiEntry: p = onCsiEntry(emu, screen, p, end); break;
      case EmuState::CsiParams: p = onCsiParams(emu, screen, p, end); break;
      case EmuState::CsiSkip: p = onCsiSkip(emu, screen, p, end); break;
      case EmuState::MusicLead: p = onMusicLead(emu, screen, p, end); break;
      case EmuState::MusicText: p = onMusicText(emu, screen, p, end); break;
      case EmuState::AvatarCommand: p = onAvatarCommand(emu, screen, p, end); break;
      case EmuState::AvatarOperands: p = onAvatarOperands(emu, screen, p, end); break;
    }
  }
  return p;
}

}  // namespace

void initLocalScreen(LocalScreenEmulator& emu, int textRows) {
  const bool avatarOn = emu.avatarOn;
  const bool avatarCaller = emu.avatarCaller;
  emu = LocalScreenEmulator{};
  emu.avatarOn = avatarOn;
  emu.avatarCaller = avatarCaller;
  // The window is 1, 1, 80, textRows; anything that is no window on this
  // screen falls back to the whole screen.
  emu.left = 1;
  emu.top = 1;
  emu.right = kScreenCols;
  emu.bottom = textRows >= 1 && textRows <= kScreenRows ? textRows : kScreenRows;
  emu.cursorRow = emu.savedRow = emu.top;
  emu.cursorCol = emu.savedCol = emu.left;
}

void interpret(LocalScreenEmulator& emu, ScreenBuffer& screen, std::string_view bytes) {
  // The model set from outside (a widget that makes its next colour code go
  // out in full) holds for the local screen too.
  if (emu.currentAttr != emu.modelAttr) emu.shownAttr = emu.currentAttr;
  // The cursor fields are public; keep every cell index of this call in range.
  emu.cursorRow = std::clamp(emu.cursorRow, emu.top, emu.bottom);
  emu.cursorCol = std::clamp(emu.cursorCol, emu.left, emu.right);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  feed(emu, screen, p, p + bytes.size());
  emu.modelAttr = emu.currentAttr;
}

void clearWindow(LocalScreenEmulator& emu, ScreenBuffer& screen) {
  scrollCells(screen, ScrollDir::Up, emu.top, emu.left, emu.bottom, emu.right, 0, emu.shownAttr);
  emu.cursorRow = emu.top;
  emu.cursorCol = emu.left;
}

}  // namespace wishlizt
