#include "door/guards.h"

namespace wishlizt {

void startClock(DoorRun&) {}
int16_t minutesRemaining(DoorRun&) { return 0; }
void pauseClock(DoorRun&) {}
void resumeClock(DoorRun&) {}
void resetIdleTimer(DoorRun&) {}
void checkGuards(DoorRun&) {}
void carrierLostExit(DoorRun&) { throw DoorEnd{0}; }
void hangUp(DoorRun&) {}

}  // namespace wishlizt
