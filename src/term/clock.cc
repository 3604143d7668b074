#include "term/clock.h"

#include <algorithm>

namespace wishlizt {

Ticks elapsedTicks(Terminal& term) {
  auto count = [&term] {
    return term.status.midnightAdjust + readTicks(term).sinceMidnight() - term.status.startTicks;
  };
  Ticks elapsed = count();
  // Only the BIOS count wrapping at midnight takes elapsed this far below
  // zero, and the caller's clock counts on by the door's day. The sysop's
  // time keys push startTicks past now early in a call, and counting that
  // as midnight would end the call at once.
  if (elapsed < -Ticks{kDoorTicksPerDay / 2}) {
    term.status.midnightAdjust += Ticks{kDoorTicksPerDay};
    elapsed = count();
  }
  return elapsed;
}

Ticks ticksUntilSecond(TickCount now, int32_t fromSecond, int64_t second) {
  const int64_t passed = secondsSince(now.second(), fromSecond);
  const Ticks ticks = seconds(second - fromSecond - passed) - Ticks{now.value % kTicksPerDoorSecond};
  return std::clamp(ticks, Ticks{}, now.untilMidnight());
}

}  // namespace wishlizt
