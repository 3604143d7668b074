// The sysop's ALT keys: chat, shell, hang-up, end, and the caller's clock.
#pragma once

#include <cstdint>

#include "door/session.h"

namespace wishlizt {

// Acts on one local key read with readScanKey while ALT is held.
void sysopKey(Session& run, int16_t scanKey);
void sysopChat(Session& run);
void dosShell(Session& run);

}  // namespace wishlizt
