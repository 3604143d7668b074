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

}  // namespace wishlizt
