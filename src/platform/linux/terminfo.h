// What terminfo says about the terminal, read apart from ncurses' screens.
#pragma once

#include <string>

namespace wishlizt {

// The "colors" capability of $TERM on standard output: -1 when the terminal
// has none, -2 when its description cannot be found. Used before any screen
// is up.
int terminfoColors();

// Sequences of the terminal ncurses runs on, for writing while it is
// suspended: clear the screen, and move the cursor (0-based). Empty when the
// terminal has no such capability.
std::string clearScreenSequence();
std::string cursorAddressSequence(int row, int col);

}  // namespace wishlizt
