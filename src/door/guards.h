// The carrier watch, the inactivity countdown and the hang-up.
#pragma once

#include <cstdint>

#include "door/session.h"
#include "term/status.h"

namespace wishlizt {

void resetIdleTimer(Session& run);
void checkGuards(Session& run);
void hangUp(Terminal& term);

// What every wait for the caller runs on each pass: the guards, the
// caller's clock, and the inactivity countdown from call.idleStartSecond
// (its warning, then its end).
void idleDuties(Session& run);
// The tick by which the idle duties have something to do: the countdown's
// warning or end, or the caller's clock (see ticksUntilStatusDue).
TickCount idleWakeTick(Session& run);
// The wait for room on a full line, as the idle wait waits for a key: the
// same duties, with output that moves on the line as the caller's activity.
void waitForRoom(Session& run);

}  // namespace wishlizt
