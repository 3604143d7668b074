// The door's time: the BIOS tick count and the pauses measured in it.
#pragma once

#include <cstdint>

namespace wishlizt {

// The BIOS tick rate and day length; the door's own conversions (1092 per
// minute, 18 per second, 1573032 per day) are the door's, not these.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
inline constexpr int32_t kBiosTicksPerDay = 0x1800B0;  // where the BIOS count wraps

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since local midnight, wrapping at kBiosTicksPerDay.
  virtual int32_t readTicks() = 0;
  // Returns once the count has moved on by |n| ticks (at once for 0). The
  // sysop's screen is brought up to date first and kept so during the pause.
  virtual void waitTicks(int16_t n) = 0;
};

}  // namespace wishlizt
