// The clock that the door's timing runs on: never moved by the wall clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace wishlizt {

inline int64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace detail {
inline thread_local int64_t lastCoarseNs = 0;
inline thread_local uint64_t coarseReadings = 0;
}  // namespace detail

// The same clock as of the kernel's last timer interrupt: read at a
// fraction of the cost, and behind by at most coarseLagNs(). For throttles
// measured in milliseconds, and to tell that no tick of the door's clock
// can have gone by, on the output path that runs for every piece.
inline int64_t coarseNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  ++detail::coarseReadings;
  return detail::lastCoarseNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// How far coarseNanos() may be behind: twice its resolution.
inline int64_t coarseLagNs() {
  static const int64_t lag = [] {
    timespec res{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &res);
    return 2 * (static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec);
  }();
  return lag;
}

// For a throttle that last went by the reading numbered `seen`: the latest
// coarse reading when one was taken since (the door's tick count takes one
// per piece of output), else a new one. One piece's work then reads the
// clock once, and a throttle used on its own still sees time pass.
inline int64_t coarseNanosSince(uint64_t& seen) {
  if (detail::coarseReadings == seen) coarseNanos();
  seen = detail::coarseReadings;
  return detail::lastCoarseNs;
}

}  // namespace wishlizt
