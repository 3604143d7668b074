// The door's time: the BIOS tick count and the pauses measured in it.
#pragma once

#include "platform/ticks.h"

namespace wishlizt {

class Clock {
 public:
  virtual ~Clock() = default;
  // The count since local midnight, wrapping at kBiosTicksPerDay.
  virtual TickCount readTicks() = 0;
  // Returns once the count has moved on by |n| ticks (at once for none). The
  // sysop's screen is brought up to date first and kept so during the pause.
  virtual void waitTicks(Ticks n) = 0;
};

}  // namespace wishlizt
