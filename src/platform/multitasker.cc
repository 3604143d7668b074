#include "platform/multitasker.h"

namespace wishlizt {

MultitaskerCode detectMultitasker(LowLevelServices& services, Multitasker& state) {
  MultitaskerCode code = 0;
  if (services.interrupt(0x2F, Registers{.ax = 0x1600}).al() != 0) {
    code = 1;
  } else if (services.interrupt(0x15, Registers{.ax = 0x1022, .bx = 0}).bx != 0) {
    code = 2;
  } else {
    // The " (PCM)" host has no test of its own that tells it from the others,
    // so it is never reported.
    const uint8_t major = services.interrupt(0x21, Registers{.ax = 0x3001}).al();
    if (major == 10 || major == 20) code = 5;
  }
  state.releaseMethod = code;
  return code;
}

void releaseTimeSlice(LowLevelServices& services, const Multitasker& state) {
  switch (state.releaseMethod) {
    case 1:
      services.interrupt(0x2F, Registers{.ax = 0x1680});
      break;
    case 2:
      services.interrupt(0x15, Registers{.ax = 0x1000});
      break;
    case 4:
      services.interrupt(0x38, Registers{.ax = 0x0703, .bx = 3, .cx = 0, .dx = 0});
      break;
    case 5:
      services.interrupt(0x28, Registers{});
      break;
    default:
      break;
  }
  // The host is a multitasking system in any case: hand it the processor
  // until input or the next tick.
  services.yieldSlice();
}

}  // namespace wishlizt
