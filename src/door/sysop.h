// The sysop's ALT keys: chat, shell, hang-up, end, and the caller's clock.
#pragma once

#include <cstdint>

#include "run/run.h"

namespace wishlizt {

// Acts on one local key read with readScanKey while ALT is held.
void sysopKey(DoorRun& run, int16_t scanKey);
void sysopChat(DoorRun& run);
void dosShell(DoorRun& run);

}  // namespace wishlizt
