// The local screen's interpreter: one function per sequence state, with the
// AVATAR and music parsers inside InSequence. Wrap is immediate, as on a PC.
#include "term/screen_emulator.h"

#include <algorithm>
#include <cstddef>

namespace wishlizt {

namespace {

using Emu = LocalScreenEmulator;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kAvatarLead = 22;
constexpr uint8_t kAvatarRepeat = 25;
constexpr uint8_t kMusicEnd = 14;
constexpr std::array<uint8_t, 8> kColourMap = {0, 4, 2, 6, 1, 5, 3, 7};

// The bytes the Normal state acts on; every other byte is a character.
constexpr uint32_t kNormalControls = 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 | 1u << kAvatarLead |
                                     1u << kAvatarRepeat | 1u << kEsc;
constexpr bool isNormalControl(uint8_t b) { return b < 32 && ((kNormalControls >> b) & 1u) != 0; }

void feed(Emu& emu, ScreenBuffer& screen, const uint8_t* p, const uint8_t* end);

Cell* lineOf(ScreenBuffer& screen, int row) { return &screen.at(row, 1); }

void blankSpan(ScreenBuffer& screen, int row, int from, int to, uint8_t attr) {
  Cell* line = lineOf(screen, row);
  std::fill(line + (from - 1), line + to, Cell{' ', attr});
}

void scrollWindowUp(Emu& emu, ScreenBuffer& screen) {
  if (emu.left != 1 || emu.right != kScreenCols) {
    scrollCells(screen, ScrollDir::Up, emu.top, emu.left, emu.bottom, emu.right, 1, emu.currentAttr);
    return;
  }
  // Full-width rows lie end to end: long scrollers make this one move.
  Cell* first = lineOf(screen, emu.top);
  Cell* last = lineOf(screen, emu.bottom);
  std::copy(first + kScreenCols, last + kScreenCols, first);
  std::fill(last, last + kScreenCols, Cell{' ', emu.currentAttr});
}

void lineFeed(Emu& emu, ScreenBuffer& screen) {
  if (++emu.cursorRow > emu.bottom) {
    emu.cursorRow = emu.bottom;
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
  line[emu.cursorCol - 1] = Cell{b, emu.currentAttr};
  advance(emu, screen);
}

// The hot path: a run of plain characters in the Normal state, insert mode
// off, a row piece at a time: find where the piece ends, then copy it. The
// first byte is known to be plain.
const uint8_t* putRun(Emu& emu, ScreenBuffer& screen, const uint8_t* p, const uint8_t* end) {
  // A local: a byte store may alias the emulator, so the field would be read
  // again after every cell.
  const uint8_t attr = emu.currentAttr;
  for (;;) {
    Cell* line = lineOf(screen, emu.cursorRow);
    Cell* out = line + (emu.cursorCol - 1);
    const std::ptrdiff_t room = emu.right - emu.cursorCol + 1;
    const uint8_t* stop = end - p > room ? p + room : end;
    const uint8_t* q = p + 1;
    while (q != stop && !isNormalControl(*q)) ++q;
    for (; p != q; ++p, ++out) *out = Cell{*p, attr};
    if (out - line < emu.right) {
      emu.cursorCol = static_cast<int>(out - line) + 1;
      return p;
    }
    emu.cursorCol = emu.left;
    lineFeed(emu, screen);
    if (p == end || isNormalControl(*p)) return p;
  }
}

void beginCollect(Emu& emu, int count, AvatarOp op) {
  emu.avatar = AvatarState::Collect;
  emu.wanted = count;
  emu.pending = op;
  emu.collectedLen = 0;
}

void resetAnsi(Emu& emu) {
  emu.accumulator = 0;
  emu.paramCount = 0;
  emu.digitSeen = false;
  emu.params.fill(1);
}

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
  scrollCells(screen, dir, top, left, bottom, right, p[0], emu.currentAttr);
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
    emu.seq = SeqState::Normal;
    emu.avatar = AvatarState::Off;
    emu.music = 0;
  }
}

void onNormal(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  switch (b) {
    case kAvatarLead:
      if (emu.avatarOn) {
        emu.avatar = AvatarState::CommandByte;
        emu.collectedLen = 0;
        emu.seq = SeqState::InSequence;
      }
      return;
    case kAvatarRepeat:
      if (emu.avatarOn) {
        beginCollect(emu, 2, AvatarOp::RepeatChar);
        emu.seq = SeqState::InSequence;
      }
      return;
    case 12:
      emu.currentAttr = 3;
      clearWindow(emu, screen);
      return;
    case kEsc:
      emu.seq = SeqState::AfterEsc;
      emu.avatar = AvatarState::Off;
      return;
    case 13:
      emu.cursorCol = emu.left;
      return;
    case 10:
      lineFeed(emu, screen);
      return;
    case 8:
      if (emu.cursorCol > emu.left) {
        --emu.cursorCol;
        lineOf(screen, emu.cursorRow)[emu.cursorCol - 1] = Cell{' ', emu.currentAttr};
      }
      return;
    case 9:
      emu.cursorCol = std::min(emu.cursorCol / 8 * 8 + 8, emu.right);
      return;
    default:
      putChar(emu, screen, b);
  }
}

void onAfterEsc(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  if (b == '[') {
    emu.seq = SeqState::InSequence;
    resetAnsi(emu);
    return;
  }
  emu.seq = SeqState::Normal;
  onNormal(emu, screen, b);
}

void onMusic(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  if (emu.music == 1) {
    if (b == 'F') {
      emu.music = 2;
      return;
    }
    emu.music = 0;
    emu.seq = SeqState::Normal;
    onNormal(emu, screen, b);
    return;
  }
  // Nothing is played, so the music text is not kept.
  if (b != kMusicEnd && b != kEsc) return;
  emu.music = 0;
  emu.seq = SeqState::Normal;
  if (b == kEsc) onNormal(emu, screen, b);
}

void avatarCommand(Emu& emu, ScreenBuffer& screen, uint8_t c) {
  // Every command but insert mode itself and the repeat pattern ends insert
  // mode; a byte that is no command leaves it alone.
  if ((c >= 1 && c <= 8) || (c >= 10 && c <= 14)) emu.insertMode = false;
  switch (c) {
    case 1: beginCollect(emu, 1, AvatarOp::Attr); return;
    case 8: beginCollect(emu, 2, AvatarOp::Position); return;
    case 10: beginCollect(emu, 5, AvatarOp::ScrollUp); return;
    case 11: beginCollect(emu, 5, AvatarOp::ScrollDown); return;
    case 12: beginCollect(emu, 3, AvatarOp::ClearArea); return;
    case 13: beginCollect(emu, 4, AvatarOp::FillArea); return;
    case 25: beginCollect(emu, 1, AvatarOp::PatternLength); return;
    default: break;
  }
  emu.seq = SeqState::Normal;
  switch (c) {
    case 2: emu.currentAttr |= 0x80; return;
    case 3: emu.cursorRow = std::max(emu.cursorRow - 1, emu.top); return;
    case 4: emu.cursorRow = std::min(emu.cursorRow + 1, emu.bottom); return;
    case 5: emu.cursorCol = std::max(emu.cursorCol - 1, emu.left); return;
    case 6: emu.cursorCol = std::min(emu.cursorCol + 1, emu.right); return;
    case 7: blankSpan(screen, emu.cursorRow, emu.cursorCol, emu.right, emu.currentAttr); return;
    case 9: emu.insertMode = true; return;
    case 14: {
      Cell* line = lineOf(screen, emu.cursorRow);
      std::copy(line + emu.cursorCol, line + emu.right, line + (emu.cursorCol - 1));
      line[emu.right - 1] = Cell{' ', emu.currentAttr};
      return;
    }
    default:
      // Not a command: the lead-in is lost and the byte goes on as usual.
      onNormal(emu, screen, c);
  }
}

void runPending(Emu& emu, ScreenBuffer& screen) {
  const uint8_t* p = emu.collected.data();
  switch (emu.pending) {
    case AvatarOp::PatternLength:
      // A pattern of length 0 is an empty pattern: its count byte is still
      // read, and nothing is replayed.
      emu.patternLen = 0;
      if (p[0] == 0) {
        beginCollect(emu, 1, AvatarOp::PatternCount);
      } else {
        beginCollect(emu, p[0], AvatarOp::PatternBytes);
      }
      return;
    case AvatarOp::PatternBytes:
      std::copy_n(p, emu.collectedLen, emu.pattern.begin());
      emu.patternLen = emu.collectedLen;
      beginCollect(emu, 1, AvatarOp::PatternCount);
      return;
    default:
      break;
  }
  emu.seq = SeqState::Normal;
  switch (emu.pending) {
    case AvatarOp::RepeatChar:
      for (int i = 0; i < p[1]; ++i) {
        lineOf(screen, emu.cursorRow)[emu.cursorCol - 1] = Cell{p[0], emu.currentAttr};
        advance(emu, screen);
      }
      return;
    case AvatarOp::Attr: emu.currentAttr = p[0]; return;
    case AvatarOp::Position:
      emu.cursorRow = std::clamp<int>(p[0], emu.top, emu.bottom);
      emu.cursorCol = std::clamp<int>(p[1], emu.left, emu.right);
      return;
    case AvatarOp::ScrollUp: scrollArea(emu, screen, ScrollDir::Up, p); return;
    case AvatarOp::ScrollDown: scrollArea(emu, screen, ScrollDir::Down, p); return;
    case AvatarOp::ClearArea: fillFromCursor(emu, screen, p[1], p[2], Cell{' ', p[0]}); return;
    case AvatarOp::FillArea: fillFromCursor(emu, screen, p[2], p[3], Cell{p[1], p[0]}); return;
    case AvatarOp::PatternCount: replayPattern(emu, screen, p[0]); return;
    case AvatarOp::PatternLength:
    case AvatarOp::PatternBytes:
    case AvatarOp::None: return;
  }
}

void onAvatar(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  if (emu.avatar == AvatarState::CommandByte) {
    emu.avatar = AvatarState::Off;
    avatarCommand(emu, screen, b);
    return;
  }
  emu.collected[static_cast<size_t>(emu.collectedLen++)] = b;
  if (emu.collectedLen < emu.wanted) return;
  emu.avatar = AvatarState::Off;
  runPending(emu, screen);
}

void storeParam(Emu& emu) {
  if (emu.paramCount < 10 && emu.digitSeen) {
    emu.params[static_cast<size_t>(emu.paramCount++)] = emu.accumulator;
    emu.accumulator = 0;
    emu.digitSeen = false;
  }
}

int param(const Emu& emu, size_t slot) { return emu.params[slot] == 0 ? 1 : emu.params[slot]; }

void selectGraphic(Emu& emu) {
  const int count = std::max(emu.paramCount, 1);
  for (int i = 0; i < count; ++i) {
    const int v = emu.paramCount == 0 ? 0 : emu.params[static_cast<size_t>(i)];
    uint8_t& a = emu.currentAttr;
    if (v == 0) {
      a = 7;
    } else if (v == 1) {
      a |= 0x08;
    } else if (v == 5) {
      a |= 0x80;
    } else if (v == 7) {
      a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
    } else if (v >= 30 && v <= 37 && !emu.mono) {
      a = static_cast<uint8_t>((a & ~0x07) | kColourMap[static_cast<size_t>(v - 30)]);
    } else if (v >= 40 && v <= 47 && !emu.mono) {
      a = static_cast<uint8_t>((a & ~0x70) | (kColourMap[static_cast<size_t>(v - 40)] << 4));
    }
  }
}

void onAnsi(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (emu.accumulator < 199) {
      emu.accumulator = emu.accumulator * 10 + (b - '0');
      emu.digitSeen = true;
      return;
    }
    emu.seq = SeqState::Normal;
    onNormal(emu, screen, b);
    return;
  }
  // Every final byte takes the parameter in progress; those that use none
  // lose nothing by it, as the next sequence starts afresh.
  storeParam(emu);
  switch (b) {
    case ';': return;
    case 'M': emu.music = 1; return;
    case 'H':
    case 'f':
      emu.cursorRow = std::min(param(emu, 0) + emu.top - 1, emu.bottom);
      emu.cursorCol = std::min(param(emu, 1) + emu.left - 1, emu.right);
      break;
    case 'A': emu.cursorRow = std::max(emu.cursorRow - param(emu, 0), emu.top); break;
    case 'B': emu.cursorRow = std::min(emu.cursorRow + param(emu, 0), emu.bottom); break;
    case 'C': emu.cursorCol = std::min(emu.cursorCol + param(emu, 0), emu.right); break;
    case 'D': emu.cursorCol = std::max(emu.cursorCol - param(emu, 0), emu.left); break;
    case 's':
      emu.savedRow = emu.cursorRow;
      emu.savedCol = emu.cursorCol;
      break;
    case 'u':
      emu.cursorRow = emu.savedRow;
      emu.cursorCol = emu.savedCol;
      break;
    case 'J': clearWindow(emu, screen); break;
    case 'K': blankSpan(screen, emu.cursorRow, emu.cursorCol, emu.right, emu.currentAttr); break;
    case 'm': selectGraphic(emu); break;
    case 'n': break;  // no status report goes back
    default:
      emu.seq = SeqState::Normal;
      onNormal(emu, screen, b);
      return;
  }
  emu.seq = SeqState::Normal;
}

bool inAnsiSequence(const Emu& emu) {
  return emu.seq == SeqState::InSequence && emu.music == 0 && emu.avatar == AvatarState::Off;
}

void onInSequence(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  if (emu.music != 0) {
    onMusic(emu, screen, b);
  } else if (emu.avatar != AvatarState::Off) {
    onAvatar(emu, screen, b);
  } else {
    onAnsi(emu, screen, b);
  }
}

void step(Emu& emu, ScreenBuffer& screen, uint8_t b) {
  switch (emu.seq) {
    case SeqState::Normal: onNormal(emu, screen, b); return;
    case SeqState::AfterEsc: onAfterEsc(emu, screen, b); return;
    case SeqState::InSequence: onInSequence(emu, screen, b); return;
  }
}

void feed(Emu& emu, ScreenBuffer& screen, const uint8_t* p, const uint8_t* end) {
  while (p != end) {
    const uint8_t b = *p;
    if (emu.seq == SeqState::Normal && !isNormalControl(b) && !emu.insertMode) {
      p = putRun(emu, screen, p, end);
      continue;
    }
    ++p;
    // Parameter bytes are most of what ANSI art holds: stay with the ANSI
    // parser while it keeps the sequence open.
    if (inAnsiSequence(emu)) {
      onAnsi(emu, screen, b);
      while (p != end && inAnsiSequence(emu)) onAnsi(emu, screen, *p++);
      continue;
    }
    step(emu, screen, b);
  }
}

}  // namespace

void initLocalScreen(LocalScreenEmulator& emu, int textRows) {
  const bool avatarOn = emu.avatarOn;
  const bool mono = emu.mono;
  emu = LocalScreenEmulator{};
  emu.avatarOn = avatarOn;
  emu.mono = mono;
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
  // The cursor fields are public; keep every cell index of this call in range.
  emu.cursorRow = std::clamp(emu.cursorRow, emu.top, emu.bottom);
  emu.cursorCol = std::clamp(emu.cursorCol, emu.left, emu.right);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  feed(emu, screen, p, p + bytes.size());
}

void clearWindow(LocalScreenEmulator& emu, ScreenBuffer& screen) {
  scrollCells(screen, ScrollDir::Up, emu.top, emu.left, emu.bottom, emu.right, 0, emu.currentAttr);
  emu.cursorRow = emu.top;
  emu.cursorCol = emu.left;
}

}  // namespace wishlizt
