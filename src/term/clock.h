// The door's clock: BIOS ticks from the platform, whole seconds as ticks
// div 18, and the caller's elapsed time across midnight.
#pragma once

#include <cstdint>

#include "term/terminal.h"

namespace wishlizt {

inline TickCount readTicks(Terminal& term) { return term.clock().readTicks(); }
// The waits count whole seconds of the day (see secondsSince).
inline int32_t secondCount(Terminal& term) { return readTicks(term).second(); }
// The caller sees what was sent before the pause.
inline void waitTicks(Terminal& term, Ticks n) {
  term.link().flush();
  term.clock().waitTicks(n);
}
// Elapsed ticks of the caller's clock, with the midnight correction applied.
Ticks elapsedTicks(Terminal& term);

// Ticks from `now` until a wait that counts seconds from `fromSecond`
// reaches `second`; none when it has, and at most until midnight: a wait
// that counts ahead goes no further in one sleep, and counts again from
// there.
Ticks ticksUntilSecond(TickCount now, int32_t fromSecond, int64_t second);
// Hands the processor back until `wakeTick` or until something arrives,
// where the board's setting lets the door give up its slices; false when
// it does not, and the caller's loop goes round at once.
inline bool releaseUntil(Terminal& term, TickCount wakeTick) {
  if (doorSetting(term, DoorSetting::ReleaseSlices) != 1) return false;
  term.host().releaseSlice(wakeTick);
  return true;
}

}  // namespace wishlizt
