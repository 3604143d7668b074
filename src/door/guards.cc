// The caller's clock, the carrier watch and the hang-up. The guards are
// polled from the door's waits and output; none of them runs on its own.
#include "door/guards.h"

#include <algorithm>

#include "door/sysop.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

constexpr Ticks kHeldBack = seconds(1);
// A wait looks at its deadlines again at least this often.
constexpr Ticks kLongestSleep = minutes(1);

// The limit is a 32-bit count: one far beyond any call is kept at the
// largest rather than wrapped into a negative one.
Ticks clampedTicks(Ticks ticks) { return std::clamp(ticks, Ticks{INT32_MIN}, Ticks{INT32_MAX}); }

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

void startClock(Session& run) {
  run.term.status.startTicks = readTicks(run).sinceMidnight();
  run.term.status.timeLimitTicks = clampedTicks(minutes(parseNumber(doorText(run, DoorText::MinutesLeft))) - kHeldBack);
}

int32_t minutesRemaining(Session& run) {
  refreshStatus(run, 0);
  // Counted from the limit in force rather than from the drop file's
  // minutes, so a chat that gave the caller's time back is not charged again
  // at the next pause. Before any chat both give m - elapsed div 1092.
  const Ticks left = run.term.status.timeLimitTicks + kHeldBack - elapsedTicks(run);
  return static_cast<int32_t>(-floorDiv(-left.count, kTicksPerMinute));
}

void pauseClock(Session& run) {
  run.call.pausedMinutes = minutesRemaining(run);
  doorSetting(run, DoorSetting::ClockRunning) = 0;
}

void resumeClock(Session& run) {
  run.term.status.timeLimitTicks = clampedTicks(elapsedTicks(run) + minutes(run.call.pausedMinutes) - kHeldBack);
  refreshStatus(run, 0);
  doorSetting(run, DoorSetting::ClockRunning) = 1;
}

void resetIdleTimer(Session& run) {
  run.call.idleNowSecond = secondCount(run);
  run.call.idleStartSecond = run.call.idleNowSecond;
}

void checkGuards(Session& run) {
  // Sampled before the key: a chat or shell is followed by the end that was
  // already pending when it began.
  const bool carrierDown = doorSetting(run, DoorSetting::WatchCarrier) == 1 && run.link().carrierLost();
  // Only the node's own keyboard can give a sysop key; nothing the caller
  // sends comes this way.
  if (run.console().altHeld() && !run.call.shellActive) sysopKey(run, run.console().readScanKey());
  if (carrierDown) endDoor(EndReason::CarrierLost);
}

void hangUp(Session& run) {
  statusMessage(run, doorText(run, DoorText::HangingUp));
  if (run.term.status.localMode) return;
  run.link().setDtr(0);
  waitTicks(run, Ticks{doorSetting(run, DoorSetting::HangUpTicks)});
  run.link().setDtr(1);
}

void idleDuties(Session& run) {
  CallState& call = run.call;
  checkGuards(run);
  call.idleNowSecond = secondCount(run);
  refreshStatus(run, 0);
  // idleStartSecond is read afresh on every pass, since the sysop's keys
  // restart the countdown; secondsSince carries it across midnight.
  const int32_t idle = secondsSince(call.idleNowSecond, call.idleStartSecond);
  call.idleNowSecond = call.idleStartSecond + idle;
  if (idle > call.inactivitySeconds - 30 && !call.idleWarned) {
    // Noted first: should the warning find the line full, the wait for
    // room must not give it again.
    call.idleWarned = true;
    beep(run);
    sendLine(run, doorText(run, DoorText::InactivityWarning));
  }
  if (idle > call.inactivitySeconds) endDoor(EndReason::Inactivity);
}

namespace {

Ticks clockDueTicks(Session& run, TickCount now) {
  const Ticks ticks = std::min(kLongestSleep, now.untilMidnight());
  return std::min(ticks, ticksUntilStatusDue(run, ticks));
}

}  // namespace

TickCount clockWakeTick(Session& run) {
  const TickCount now = readTicks(run);
  return now + clockDueTicks(run, now);
}

TickCount idleWakeTick(Session& run) {
  const CallState& call = run.call;
  const TickCount now = readTicks(run);
  Ticks ticks = clockDueTicks(run, now);
  const int32_t after = call.idleWarned ? call.inactivitySeconds : call.inactivitySeconds - 30;
  ticks = std::min(ticks,
                   ticksUntilSecond(now, call.idleStartSecond, static_cast<int64_t>(call.idleStartSecond) + after + 1));
  return now + ticks;
}

void waitForRoom(Session& run) {
  CallState& call = run.call;
  // The duties' own output (a warning) is held with the rest; and once the
  // end has begun, its notices go as far as the line takes them.
  if (call.waitingForRoom || call.ending || !lineFull(run.link())) return;
  call.waitingForRoom = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{call.waitingForRoom};
  resetIdleTimer(run);
  call.idleWarned = false;
  size_t held = run.link().outputHeld();
  while (lineFull(run.link())) {
    if (!releaseUntil(run, idleWakeTick(run))) run.link().flush();
    // Output moving on the line is the caller at work; a line that takes
    // nothing is an idle caller, whose countdown runs out as at a prompt.
    const size_t now = run.link().outputHeld();
    if (now < held) {
      resetIdleTimer(run);
      call.idleWarned = false;
    }
    held = now;
    idleDuties(run);
  }
}

}  // namespace wishlizt
