// The clock that the door's timing runs on: never moved by the wall clock.
#pragma once

#include <time.h>

#include <cstdint>

namespace wishlizt {

namespace detail {
// The last reading, and how often it has been reused since.
inline thread_local int64_t lastMonotonicNs = 0;
inline thread_local unsigned monotonicReuses = 0;
}  // namespace detail

inline int64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  detail::monotonicReuses = 0;
  return detail::lastMonotonicNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The last reading, for throttles on the display path that run several
// times per piece: the door reads the clock once per piece (for the
// caller's clock), and these go by that. A reading reused this often is
// taken afresh, so a path that never reads the clock cannot freeze them.
inline int64_t recentNanos() {
  constexpr unsigned kMostReuses = 64;
  if (++detail::monotonicReuses > kMostReuses) return monotonicNanos();
  return detail::lastMonotonicNs;
}

// The last reading for a throttle that last went by `since`; when nothing
// has read the clock since then, no time is known to have passed, and the
// clock is read.
inline int64_t recentNanosAfter(int64_t since) {
  const int64_t now = recentNanos();
  return now == since ? monotonicNanos() : now;
}

}  // namespace wishlizt
