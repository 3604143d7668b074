// Time as the door counts it: spans of BIOS timer ticks, readings of the
// tick count since midnight, and the door's own conversions.
#pragma once

#include <compare>
#include <cstdint>

namespace wishlizt {

// The timer's true rate, for a platform that makes ticks from a clock of
// its own. The door never converts with it; it counts whole ticks below.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// Two day lengths, on purpose. The BIOS count wraps at the first; the door
// counts its day as the second, 8 ticks shorter, and adds that back where a
// count of its own (the caller's clock, a wait's seconds) starts again at
// midnight: a small loss at midnight the door has always lived with.
inline constexpr int32_t kBiosTicksPerDay = 0x1800B0;
inline constexpr int32_t kDoorTicksPerDay = 1573032;

// The door's conversions, rounded as it has always rounded them.
inline constexpr int32_t kTicksPerMinute = 1092;
inline constexpr int32_t kTicksPerDoorSecond = 18;
inline constexpr int32_t kSecondsPerDay = kDoorTicksPerDay / kTicksPerDoorSecond;

// A span of ticks. Signed: the time left runs below zero past a limit.
struct Ticks {
  int64_t count = 0;
  friend constexpr auto operator<=>(const Ticks&, const Ticks&) = default;
};

constexpr Ticks operator+(Ticks a, Ticks b) { return Ticks{a.count + b.count}; }
constexpr Ticks operator-(Ticks a, Ticks b) { return Ticks{a.count - b.count}; }
constexpr Ticks operator-(Ticks a) { return Ticks{-a.count}; }
constexpr Ticks& operator+=(Ticks& a, Ticks b) { return a = a + b; }
constexpr Ticks& operator-=(Ticks& a, Ticks b) { return a = a - b; }

constexpr Ticks minutes(int64_t n) { return Ticks{n * kTicksPerMinute}; }
constexpr Ticks seconds(int64_t n) { return Ticks{n * kTicksPerDoorSecond}; }

// A reading of the BIOS count: ticks since local midnight, below
// kBiosTicksPerDay.
struct TickCount {
  int32_t value = 0;
  friend constexpr bool operator==(const TickCount&, const TickCount&) = default;

  // The ticks from `earlier` to this reading; a reading below it has gone
  // past midnight once.
  constexpr Ticks since(TickCount earlier) const {
    return Ticks{value >= earlier.value ? value - earlier.value : value + kBiosTicksPerDay - earlier.value};
  }
  constexpr Ticks sinceMidnight() const { return Ticks{value}; }
  constexpr Ticks untilMidnight() const { return Ticks{kBiosTicksPerDay - value}; }
  // The door's whole second of the day (ticks div 18).
  constexpr int32_t second() const { return value / kTicksPerDoorSecond; }
};

// The reading `ticks` (none or more) after `at`, as the count gives it.
constexpr TickCount operator+(TickCount at, Ticks ticks) {
  return TickCount{static_cast<int32_t>((at.value + ticks.count) % kBiosTicksPerDay)};
}

// The ticks from `now` until the count reaches `wake`; none once it has,
// and a `wake` up to half a day behind counts as reached.
constexpr Ticks ticksUntil(TickCount now, TickCount wake) {
  const Ticks ahead = wake.since(now);
  return ahead.count > kBiosTicksPerDay / 2 ? Ticks{} : ahead;
}

// Whole seconds from `from` to `now`, both seconds of the day; a `now`
// below `from` has gone past midnight, and the door's day is added back.
constexpr int32_t secondsSince(int32_t now, int32_t from) { return now - from + (now < from ? kSecondsPerDay : 0); }

}  // namespace wishlizt
