#include "input/keys.h"

namespace wishlizt {

int16_t keyWaiting(DoorRun&) { return 0; }
void idleWait(DoorRun&) {}
Text readKey(DoorRun&) { return {}; }
Text getKey(DoorRun&) { return "\r"; }
void flushInput(DoorRun&) {}

}  // namespace wishlizt
