#include "door/sysop.h"

namespace wishlizt {

void sysopKey(DoorRun&, int16_t) {}
void sysopChat(DoorRun&) {}
void dosShell(DoorRun&) {}

}  // namespace wishlizt
