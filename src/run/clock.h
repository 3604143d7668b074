// The door's clock: BIOS ticks from the platform, whole seconds as ticks
// div 18, and the caller's elapsed time across midnight.
#pragma once

#include <cstdint>

#include "run/run.h"

namespace wishlizt {

// The door's day; the BIOS count wraps 8 ticks later, and the door has
// always lived with that small loss at midnight.
inline constexpr int32_t kDoorTicksPerDay = 1573032;
inline constexpr int32_t kSecondsPerDay = kDoorTicksPerDay / 18;

inline int32_t readTicks(DoorRun& run) { return run.clock().readTicks(); }
// The waits count whole seconds; the door's day is added back when the
// count starts again at midnight.
inline int32_t secondCount(DoorRun& run) { return readTicks(run) / 18; }
// The caller sees what was sent before the pause.
inline void waitTicks(DoorRun& run, int16_t n) {
  run.link().flush();
  run.clock().waitTicks(n);
}
// Elapsed ticks of the caller's clock, with the midnight correction applied.
int32_t elapsedTicks(DoorRun& run);

// Ticks from `nowTick` until the BIOS count wraps at midnight: a wait that
// counts ahead goes no further in one sleep, and counts again from there.
inline int32_t ticksUntilMidnight(int32_t nowTick) { return kBiosTicksPerDay - nowTick; }
// Ticks from `nowTick` until a wait that counts seconds from `fromSecond`
// (a count below it has gone past midnight) reaches `second`; 0 when it has,
// and at most until midnight.
int32_t ticksUntilSecond(int32_t nowTick, int32_t fromSecond, int64_t second);
// The tick count `ticks` after `nowTick`, as readTicks gives it.
inline int32_t tickAfter(int32_t nowTick, int32_t ticks) { return (nowTick + ticks) % kBiosTicksPerDay; }
// Hands the processor back until `wakeTick` or until something arrives,
// where the board's setting lets the door give up its slices; false when
// it does not, and the caller's loop goes round at once.
inline bool releaseUntil(DoorRun& run, int32_t wakeTick) {
  if (doorSetting(run, DoorSetting::ReleaseSlices) != 1) return false;
  run.host().releaseSlice(wakeTick);
  return true;
}

}  // namespace wishlizt
