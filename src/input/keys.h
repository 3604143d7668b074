// One key stream from the caller and the local keyboard, and the idle wait
// that runs the guards and the inactivity countdown.
#pragma once

#include <cstdint>

#include "run/clock.h"
#include "run/run.h"

namespace wishlizt {

int16_t keyWaiting(DoorRun& run);
void idleWait(DoorRun& run);
Text readKey(DoorRun& run);
Text getKey(DoorRun& run);

}  // namespace wishlizt
