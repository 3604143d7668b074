#include "door/lock_wait.h"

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
  return [&run, started = false, lastTick = TickCount{}, waited = Ticks{},
          logged = false](const std::string& lockPath) mutable {
    if (!started) run.link().flush();
    // The wait for the lock sleeps its turns; between them the console, the
    // monitor and a hang-up are seen at once.
    const TickCount now = readTicks(run);
    releaseUntil(run, now);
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
  };
}

}  // namespace wishlizt
