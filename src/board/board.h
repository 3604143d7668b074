// The request board: screens, menu, and the way out.
#pragma once

#include "door/run.h"

namespace wishlizt {

[[noreturn]] void runBoard(DoorRun& run);
void waitForEnter(DoorRun& run);
[[noreturn]] void endRun(DoorRun& run);

}  // namespace wishlizt
