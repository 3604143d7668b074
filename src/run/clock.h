// The door's clock: BIOS ticks from the platform, whole seconds as ticks
// div 18, and the caller's elapsed time across midnight.
#pragma once

#include <cstdint>

#include "run/run.h"

namespace wishlizt {

inline TickCount readTicks(DoorRun& run) { return run.clock().readTicks(); }
// The waits count whole seconds of the day (see secondsSince).
inline int32_t secondCount(DoorRun& run) { return readTicks(run).second(); }
// The caller sees what was sent before the pause.
inline void waitTicks(DoorRun& run, Ticks n) {
  run.link().flush();
  run.clock().waitTicks(n);
}
// Elapsed ticks of the caller's clock, with the midnight correction applied.
Ticks elapsedTicks(DoorRun& run);

// Ticks from `now` until a wait that counts seconds from `fromSecond`
// reaches `second`; none when it has, and at most until midnight: a wait
// that counts ahead goes no further in one sleep, and counts again from
// there.
Ticks ticksUntilSecond(TickCount now, int32_t fromSecond, int64_t second);
// Hands the processor back until `wakeTick` or until something arrives,
// where the board's setting lets the door give up its slices; false when
// it does not, and the caller's loop goes round at once.
inline bool releaseUntil(DoorRun& run, TickCount wakeTick) {
  if (doorSetting(run, DoorSetting::ReleaseSlices) != 1) return false;
  run.host().releaseSlice(wakeTick);
  return true;
}

}  // namespace wishlizt
