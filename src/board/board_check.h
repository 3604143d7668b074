// The board's part of `--check`: its four files, REQ.DAT's shape and lock,
// WISH.CFG's level, and how its screens fit the window.
#pragma once

#include <string_view>

#include "door/check.h"

namespace wishlizt {

// The board in the current folder, read and never written.
CheckFindings checkBoard();

// How a screen file's bytes would show in a window of `windowRows` after
// `lead`, what the door sends before them: the rows a line feed scrolls
// out of the window (0 when it fits), and the bytes of a SAUCE record at
// its end (0 for none), which the door never sends.
struct ScreenFit {
  int64_t rowsPastWindow = 0;
  size_t sauceBytes = 0;
};
ScreenFit screenFit(std::string_view bytes, int windowRows, std::string_view lead = {});

}  // namespace wishlizt
