// The clock that the door's timing runs on: never moved by the wall clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace wishlizt {

namespace detail {
inline thread_local int64_t lastReadingNs = 0;
inline thread_local uint64_t readings = 0;

inline int64_t read(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  ++readings;
  return lastReadingNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace detail

inline int64_t monotonicNanos() { return detail::read(CLOCK_MONOTONIC); }

// The same clock as of the kernel's last timer interrupt: read at a
// fraction of the cost, and behind by less than coarseLagNs(). For
// throttles measured in milliseconds, and to tell that no tick of the
// door's clock can have gone by, on the output path that runs every piece.
inline int64_t coarseNanos() { return detail::read(CLOCK_MONOTONIC_COARSE); }

namespace detail {
inline const int64_t coarseStep = [] {
  timespec res{};
  clock_getres(CLOCK_MONOTONIC_COARSE, &res);
  return static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec;
}();
}  // namespace detail

// The step of the coarse clock.
inline int64_t coarseStepNs() { return detail::coarseStep; }
// How far coarseNanos() may be behind: two of its steps.
inline int64_t coarseLagNs() { return 2 * coarseStepNs(); }

// For a throttle that last went by the reading numbered `seen`: the latest
// reading of either clock when one was taken since (the door's tick count
// takes one per piece of output), else a coarse one. One piece's work then
// reads a clock once, and a throttle used on its own still sees time pass.
inline int64_t clockNanosSince(uint64_t& seen) {
  if (detail::readings == seen) coarseNanos();
  seen = detail::readings;
  return detail::lastReadingNs;
}

}  // namespace wishlizt
