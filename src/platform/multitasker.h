// Which multitasking host the door runs under, and how it gives up its slice.
#pragma once

#include <cstdint>

#include "platform/low_level.h"

namespace wishlizt {

// 0 none, 1 Windows, 2 DESQview, 4 the " (PCM)" host, 5 OS/2.
using MultitaskerCode = int16_t;

struct Multitasker {
  MultitaskerCode releaseMethod = 0;
};

MultitaskerCode detectMultitasker(LowLevelServices& services, Multitasker& state);
void releaseTimeSlice(LowLevelServices& services, const Multitasker& state);

}  // namespace wishlizt
