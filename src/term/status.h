// The status rows below the text window, and the caller's time limit, which
// the status refresh enforces.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/run.h"

namespace wishlizt {

// The door's day; the BIOS count wraps 8 ticks later, and the door has
// always lived with that small loss at midnight.
inline constexpr int32_t kDoorTicksPerDay = 1573032;

// 0: clock and limit; 1: redraw everything, then as 0; other: elapsed only.
void refreshStatus(DoorRun& run, int code);
void clearStatusArea(DoorRun& run);
void statusMessage(DoorRun& run, std::string_view text);
[[noreturn]] void timeUp(DoorRun& run);
// Elapsed ticks of the caller's clock, with the midnight correction applied.
int32_t elapsedTicks(DoorRun& run);

}  // namespace wishlizt
