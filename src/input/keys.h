// One key stream from the caller and the local keyboard, and the idle wait
// that runs the guards and the inactivity countdown.
#pragma once

#include <cstdint>

#include "door/session.h"
#include "term/clock.h"

namespace wishlizt {

int16_t keyWaiting(Session& run);
void idleWait(Session& run);
Text readKey(Terminal& term);
Text getKey(Session& run);

}  // namespace wishlizt
