#include "door/lock_wait.h"

#include <cstdint>
#include <string>

#include "door/guards.h"
#include "run/clock.h"
#include "run/log.h"
#include "term/status.h"

namespace wishlizt {

namespace {

// Waits longer than this for the lock are the sysop's to know about.
constexpr int32_t kLockWaitLogTicks = 5 * 18;

}  // namespace

LockWait lockWait(DoorRun& run) {
  return [&run, started = false, lastTick = int32_t{0}, waited = int32_t{0},
          logged = false](const std::string& lockPath) mutable {
    if (!started) run.link().flush();
    // The wait for the lock sleeps its turns; between them the console, the
    // monitor and a hang-up are seen at once.
    const int32_t now = readTicks(run);
    releaseUntil(run, now);
    checkGuards(run);
    refreshStatus(run, 0);
    if (started) {
      const int32_t passed = now - lastTick;
      if (passed > 0) waited += passed;  // midnight counts as no time
    }
    lastTick = now;
    started = true;
    if (waited >= kLockWaitLogTicks && !logged) {
      sysopLog(run, LogLevel::Warning,
               "waiting more than 5 s for the lock " + lockPath + ", which another process holds");
      logged = true;
    }
  };
}

}  // namespace wishlizt
