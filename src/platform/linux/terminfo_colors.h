// The terminal's colour count from terminfo, read without taking it over.
#pragma once

namespace wishlizt {

// The "colors" capability of $TERM: -1 when the terminal has none, -2 when
// its description cannot be found.
int terminfoColors();

}  // namespace wishlizt
