#include "run/clock.h"

#include <algorithm>

namespace wishlizt {

int32_t elapsedTicks(DoorRun& run) {
  auto count = [&run] {
    const int64_t now = static_cast<int64_t>(readTicks(run)) + run.call.midnightAdjust;
    return static_cast<int32_t>(now - run.call.startTicks);
  };
  int32_t elapsed = count();
  // Only the BIOS count wrapping at midnight takes elapsed this far below
  // zero. The sysop's time keys push startTicks past now early in a call, and
  // counting that as midnight would end the call at once.
  if (elapsed < -(kDoorTicksPerDay / 2)) {
    run.call.midnightAdjust += kDoorTicksPerDay;
    elapsed = count();
  }
  return elapsed;
}

int32_t ticksUntilSecond(int32_t nowTick, int32_t fromSecond, int64_t second) {
  const int64_t offset = nowTick / 18 < fromSecond ? kSecondsPerDay : 0;
  const int64_t ticks = (second - offset) * 18 - nowTick;
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, ticksUntilMidnight(nowTick)));
}

}  // namespace wishlizt
