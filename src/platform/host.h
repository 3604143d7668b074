// What the door asks of the machine it runs on: whether a driver holds the
// caller's line, which multitasking host runs it, and how to hand the
// processor back while it waits.
#pragma once

#include <cstdint>

#include "platform/ticks.h"

namespace wishlizt {

// 0 none, 1 Windows, 2 DESQview, 4 the " (PCM)" host, 5 OS/2.
using MultitaskerCode = int16_t;

class Host {
 public:
  virtual ~Host() = default;
  // Whether a driver carries the caller's line, so that the link need not
  // drive a port of its own.
  virtual bool driverHoldsLine() = 0;
  // Whether the door was started with nothing on its standard streams (each
  // closed or the null device), so that a port of its own cannot take the
  // line from a caller who is on them.
  virtual bool standardStreamsEmpty() { return true; }
  // The multitasking host the door runs under; the same answer every time.
  virtual MultitaskerCode multitasker() = 0;
  // Gives the processor back until input may be waiting, the line has room
  // for output the link holds, a watcher needs the door, or the tick count
  // reaches `wakeTick` (a count as readTicks gives it). A tick already
  // reached, or up to half a day behind, returns at once.
  virtual void releaseSlice(TickCount wakeTick) = 0;
  // A descriptor whose turning readable ends releaseSlice as well (a wait
  // the door handed to a thread of its own); -1 none. While one is set the
  // door takes no keys, so keys waiting do not end the slice.
  virtual void wakeOnReadable(int fd) { (void)fd; }
};

}  // namespace wishlizt
