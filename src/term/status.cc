#include "term/status.h"

namespace wishlizt {

void refreshStatus(DoorRun&, int) {}
void clearStatusArea(DoorRun&) {}
void statusMessage(DoorRun&, std::string_view) {}
void timeUp(DoorRun&) { throw DoorEnd{0}; }
int32_t elapsedTicks(DoorRun&) { return 0; }

}  // namespace wishlizt
