// The caller's clock, the carrier watch and the hang-up.
#pragma once

#include <cstdint>

#include "run/run.h"

namespace wishlizt {

void startClock(DoorRun& run);
int32_t minutesRemaining(DoorRun& run);
void pauseClock(DoorRun& run);
void resumeClock(DoorRun& run);
void resetIdleTimer(DoorRun& run);
void checkGuards(DoorRun& run);
void hangUp(DoorRun& run);

}  // namespace wishlizt
