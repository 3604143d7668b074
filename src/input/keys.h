// One key stream from the caller and the local keyboard, and the idle wait
// that runs the guards and the inactivity countdown.
#pragma once

#include <cstdint>

#include "door/run.h"
#include "term/status.h"

namespace wishlizt {

int16_t keyWaiting(DoorRun& run);
void idleWait(DoorRun& run);
Text readKey(DoorRun& run);
Text getKey(DoorRun& run);
void flushInput(DoorRun& run);

inline int32_t readTicks(DoorRun& run) { return run.console().readTicks(); }
// The waits count whole seconds as ticks div 18; the door's day is added
// back when the count starts again at midnight.
inline constexpr int32_t kSecondsPerDay = kDoorTicksPerDay / 18;
inline int32_t secondCount(DoorRun& run) { return readTicks(run) / 18; }
// The caller sees what was sent before the pause.
inline void waitTicks(DoorRun& run, int16_t n) {
  run.link().flush();
  run.console().waitTicks(n);
}

}  // namespace wishlizt
