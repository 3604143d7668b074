// The caller's clock, the carrier watch and the hang-up.
#pragma once

#include <cstdint>

#include "door/session.h"

namespace wishlizt {

void startClock(Session& run);
int32_t minutesRemaining(Session& run);
void pauseClock(Session& run);
void resumeClock(Session& run);
void resetIdleTimer(Session& run);
void checkGuards(Session& run);
void hangUp(Session& run);

// What every wait for the caller runs on each pass: the guards, the
// caller's clock, and the inactivity countdown from call.idleStartSecond
// (its warning, then its end).
void idleDuties(Session& run);
// The tick by which the caller's clock has something to do (see
// ticksUntilStatusDue), for a wait that runs the status refresh.
TickCount clockWakeTick(Session& run);
// The tick by which the idle duties have something to do: the countdown's
// warning or end, or the caller's clock (see ticksUntilStatusDue).
TickCount idleWakeTick(Session& run);
// The wait for room on a full line, as the idle wait waits for a key: the
// same duties, with output that moves on the line as the caller's activity.
void waitForRoom(Session& run);

}  // namespace wishlizt
