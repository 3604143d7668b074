#include "door/lock_wait.h"

#include <algorithm>
#include <string>

#include "door/guards.h"
#include "door/log.h"
#include "term/clock.h"
#include "term/status.h"

namespace wishlizt {

namespace {

// Waits longer than this for the lock are the sysop's to know about.
constexpr Ticks kLockWaitLog = seconds(5);

}  // namespace

LockWait lockWait(Session& run) {
  return [&run, started = false, lastTick = TickCount{}, waited = Ticks{}, logged = false](const std::string& lockPath,
                                                                                           int readyFd) mutable {
    if (!started) run.link().flush();
    const TickCount now = readTicks(run);
    checkGuards(run);
    refreshStatus(run, 0);
    if (started) waited += now.since(lastTick);
    lastTick = now;
    started = true;
    if (waited >= kLockWaitLog && !logged) {
      sysopLog(run, LogLevel::Warning,
               "waiting more than 5 s for the lock " + lockPath + ", which another process holds");
      logged = true;
    }
    // Asleep until the lock is taken, or the console, the monitor, a
    // hang-up or the clock needs the door. This sleep stands in for the
    // kernel's own, so the board's setting for slices does not spin it.
    TickCount wake = clockWakeTick(run);
    if (!logged) wake = now + std::min(ticksUntil(now, wake), kLockWaitLog - waited);
    run.host().wakeOnReadable(readyFd);
    run.host().releaseSlice(wake);
    run.host().wakeOnReadable(-1);
  };
}

}  // namespace wishlizt
