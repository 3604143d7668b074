// The machine services the door probes: interrupt-style calls (driver and
// multitasker tests) and handing the processor back to the host.
#pragma once

#include <cstdint>

namespace wishlizt {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
};

class LowLevelServices {
 public:
  virtual ~LowLevelServices() = default;
  // An interrupt call; what no service answers comes back unchanged.
  virtual Registers interrupt(uint8_t vector, Registers in) = 0;
  // Gives the rest of the time slice to the host: returns when input may be
  // waiting or the next timer tick is due.
  virtual void yieldSlice() = 0;
};

}  // namespace wishlizt
