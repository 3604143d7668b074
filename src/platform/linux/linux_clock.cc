// The BIOS tick count on Linux: a fraction carried from the moment the
// clock was made, advanced by the monotonic clock.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/linux/linux_platform.h"
#include "platform/linux/monotonic.h"

namespace wishlizt {

namespace {

constexpr double kTicksPerNano = kTicksPerSecond / 1e9;
// Wake a little after a tick boundary, so the count has surely moved.
constexpr int64_t kWakeMarginNs = 20000;

double ticksSinceLocalMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  const double seconds =
      local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(ts.tv_nsec) / 1e9;
  return seconds * kTicksPerSecond;
}

}  // namespace

LinuxClock::LinuxClock(LinuxConsole& console)
    : console_(console), originNs_(monotonicNanos()), originTicks_(ticksSinceLocalMidnight()) {}

LinuxClock::LinuxClock(LinuxConsole& console, TickCount startTicks)
    : console_(console), originNs_(monotonicNanos()), originTicks_(startTicks.value) {}

int64_t LinuxClock::totalTicks(int64_t nowNs) const {
  return static_cast<int64_t>(std::floor(originTicks_ + static_cast<double>(nowNs - originNs_) * kTicksPerNano));
}

int64_t LinuxClock::nsOfTick(int64_t tick) const {
  return originNs_ + static_cast<int64_t>(std::ceil((static_cast<double>(tick) - originTicks_) / kTicksPerNano)) +
         kWakeMarginNs;
}

TickCount LinuxClock::readTicks() {
  // Output reads the count after every piece: while even the coarse clock
  // shows the tick last seen still running, that is the answer; in the
  // last milliseconds of a tick the precise clock answers alone.
  if (!nearTickEnd_) {
    if (coarseNanos() + coarseLagNs() < tickUntilNs_) return tick_;
    nearTickEnd_ = true;
  }
  const int64_t now = monotonicNanos();
  if (now < tickUntilNs_) return tick_;
  const int64_t total = totalTicks(now);
  int64_t until =
      originNs_ + static_cast<int64_t>(std::ceil((static_cast<double>(total + 1) - originTicks_) / kTicksPerNano));
  while (totalTicks(until - 1) > total) --until;
  while (totalTicks(until) <= total) ++until;
  tickUntilNs_ = until;
  nearTickEnd_ = false;
  tick_ = TickCount{} + Ticks{total};
  return tick_;
}

int64_t LinuxClock::nanosUntilTick(TickCount tick) const {
  const int64_t now = monotonicNanos();
  const int64_t total = totalTicks(now);
  const Ticks ahead = ticksUntil(TickCount{} + Ticks{total}, tick);
  if (ahead == Ticks{}) return 0;
  return std::max<int64_t>(0, nsOfTick(total + ahead.count) - now);
}

void LinuxClock::waitTicks(Ticks n) {
  if (n == Ticks{}) return;
  console_.present();
  const int64_t target = totalTicks(monotonicNanos()) + std::abs(n.count);
  for (;;) {
    const int64_t nowNs = monotonicNanos();
    const int64_t now = totalTicks(nowNs);
    if (now >= target) return;
    int64_t wake = nsOfTick(now + 1);
    // A frame held back for the watchers goes out during the pause, not after.
    if (const int64_t due = console_.nanosUntilDue(); due >= 0) wake = std::min(wake, nowNs + due);
    const timespec at{static_cast<time_t>(wake / 1000000000), static_cast<long>(wake % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    console_.afterWait(nullptr, 0);
  }
}

}  // namespace wishlizt
