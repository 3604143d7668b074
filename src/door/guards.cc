// The carrier watch, the inactivity countdown and the hang-up. The guards are
// polled from the door's waits and output; none of them runs on its own.
#include "door/guards.h"

#include <algorithm>

#include "door/sysop.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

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

void hangUp(Terminal& term) {
  statusMessage(term, doorText(term, DoorText::HangingUp));
  if (term.status.localMode) return;
  term.link().setDtr(0);
  waitTicks(term, Ticks{doorSetting(term, DoorSetting::HangUpTicks)});
  term.link().setDtr(1);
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
