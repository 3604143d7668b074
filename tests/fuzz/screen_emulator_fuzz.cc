// Any byte stream into the local screen emulator: the rows below the window
// never change, the cursor stays in the window, and a split changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/screen_emulator.h"

namespace {

using wishlizt::Cell;
using wishlizt::LocalScreenEmulator;
using wishlizt::ScreenBuffer;

constexpr Cell kMark{'#', 0x1B};

void check(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  ScreenBuffer screen;
  LocalScreenEmulator emu;
};

void start(Run& run, int textRows, bool avatarOn, bool avatarCaller) {
  for (int row = textRows + 1; row <= wishlizt::kScreenRows; ++row) {
    for (int col = 1; col <= wishlizt::kScreenCols; ++col) run.screen.at(row, col) = kMark;
  }
  run.emu.avatarOn = avatarOn;
  run.emu.avatarCaller = avatarCaller;
  wishlizt::initLocalScreen(run.emu, textRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Mostly the door's own window of 23 rows; now and then another size, the
  // AVATAR switch off or an ANSI caller.
  int textRows = 23;
  bool avatarOn = true, avatarCaller = true;
  size_t split = size / 2;
  if (size >= 3 && data[0] == 0xA5) {
    textRows = 1 + data[1] % 25;
    avatarOn = (data[2] & 1) == 0;
    avatarCaller = (data[2] & 4) == 0;
    split = data[2] % (size - 2);
    data += 3;
    size -= 3;
  }
  if (split > size) split = size;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  static Run whole, parts;
  whole = Run{};
  parts = Run{};
  start(whole, textRows, avatarOn, avatarCaller);
  start(parts, textRows, avatarOn, avatarCaller);
  wishlizt::interpret(whole.emu, whole.screen, bytes);
  wishlizt::interpret(parts.emu, parts.screen, bytes.substr(0, split));
  wishlizt::interpret(parts.emu, parts.screen, bytes.substr(split));

  const LocalScreenEmulator& e = whole.emu;
  check(e.cursorRow >= e.top && e.cursorRow <= e.bottom && e.cursorCol >= e.left && e.cursorCol <= e.right);
  check(e.replayDepth == 0);
  for (int row = textRows + 1; row <= wishlizt::kScreenRows; ++row) {
    for (int col = 1; col <= wishlizt::kScreenCols; ++col) check(whole.screen.at(row, col) == kMark);
  }
  check(whole.screen == parts.screen);
  check(e.cursorRow == parts.emu.cursorRow && e.cursorCol == parts.emu.cursorCol);
  check(e.currentAttr == parts.emu.currentAttr);
  return 0;
}
