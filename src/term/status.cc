#include "term/status.h"

#include <cmath>
#include <cstdint>

#include "run/clock.h"
#include "term/send.h"

namespace wishlizt {

namespace {

constexpr int kStatusRow = 25;
constexpr int kClockCol = 72;
constexpr int kExceededCol = 70;

uint8_t statusAttr(DoorRun& run) { return static_cast<uint8_t>(doorSetting(run, DoorSetting::StatusAttr)); }
bool statusLineOn(DoorRun& run) { return doorSetting(run, DoorSetting::StatusArea) != 0; }

int32_t secondsLeft(Ticks ticksLeft) {
  return static_cast<int32_t>(std::lround(static_cast<double>(ticksLeft.count) * 10.0 / 182.0));
}

int32_t minutesShown(int32_t seconds) { return seconds / 60 + 1; }

void drawClock(DoorRun& run, int32_t seconds) {
  Text clock;
  if (doorSetting(run, DoorSetting::ClockRunning) == 1) {
    const int32_t minutes = minutesShown(seconds);
    if (minutes >= 0) clock.push_back(' ');
    clock += numberText(minutes);
    clock += doorText(run, DoorText::MinutesSuffix);
  } else {
    clock = doorText(run, DoorText::Paused);
  }
  // Not padded: a shorter text leaves the old cells behind it.
  run.console().writeText(clock, kStatusRow, kClockCol, statusAttr(run));
}

// Apart from refreshStatus, so that its path after every piece stays short.
[[gnu::noinline]] void updateClock(DoorRun& run, Ticks ticksLeft, bool shown) {
  const int32_t seconds = secondsLeft(ticksLeft);
  // Nobody sees the clock: it is drawn when someone does.
  if (shown) drawClock(run, seconds);
  if (seconds < -1) endDoor(EndReason::TimeUp);
  const int16_t warnSeconds = doorSetting(run, DoorSetting::LowTimeSeconds);
  if (warnSeconds > seconds && !run.call.timeWarned && warnSeconds > 0) {
    run.call.timeWarned = true;
    beep(run);
    Text warning(kCrLf);
    warning += doorText(run, DoorText::LowTimeWarning);
    warning += kCrLf;
    // Quietly: a refresh from inside the refresh would warn again.
    sendTextQuiet(run, warning);
  }
}

void redrawStatusArea(DoorRun& run) {
  run.call.statusMark.valid = false;
  const uint8_t attr = statusAttr(run);
  clearStatusArea(run);
  run.console().writeText(doorText(run, DoorText::UserName), kStatusRow, 2, attr);
  const Text& linkText = run.call.localMode ? doorText(run, DoorText::LocalMode) : doorText(run, DoorText::BaudText);
  run.console().writeText(linkText, kStatusRow, doorSetting(run, DoorSetting::LinkTextColumn), attr);
  if (run.call.textRows < 24) run.console().writeText(doorText(run, DoorText::Banner), 24, 1, attr);
}

}  // namespace

void refreshStatus(DoorRun& run, int code) {
  // Output runs this after every piece: its one clock read, and nothing
  // more unless the caller's clock has moved or someone began to watch.
  const Ticks ticksLeft = run.call.timeLimitTicks - elapsedTicks(run);
  if (code == 0) {
    CallState::StatusMark& mark = run.call.statusMark;
    const bool shown = statusLineOn(run) && run.console().screenShown();
    const bool running = doorSetting(run, DoorSetting::ClockRunning) == 1;
    if (mark.valid && mark.ticksLeft == ticksLeft && mark.shown == shown && mark.running == running) return;
    updateClock(run, ticksLeft, shown);
    mark = {ticksLeft, shown, running, true};
  } else if (code == 1 && statusLineOn(run)) {
    redrawStatusArea(run);
    refreshStatus(run, 0);
  }
}

Ticks ticksUntilStatusDue(DoorRun& run, Ticks horizon) {
  const Ticks left = run.call.timeLimitTicks - elapsedTicks(run);
  const bool clockShown =
      statusLineOn(run) && doorSetting(run, DoorSetting::ClockRunning) == 1 && run.console().screenShown();
  const int16_t warnSeconds = doorSetting(run, DoorSetting::LowTimeSeconds);
  const bool warningDue = warnSeconds > 0 && !run.call.timeWarned;
  // The minute on the screen is the one last drawn; a clock not drawn yet
  // is due at once.
  const CallState::StatusMark& mark = run.call.statusMark;
  if (clockShown && !(mark.valid && mark.shown && mark.running)) return Ticks{};
  const int32_t minutes = minutesShown(secondsLeft(mark.ticksLeft));
  // The same tests updateClock makes, k ticks on; each holds from some
  // tick on, so the first tick that any holds is found by halving.
  auto due = [&](Ticks k) {
    const int32_t seconds = secondsLeft(left - k);
    return seconds < -1 || (warningDue && warnSeconds > seconds) || (clockShown && minutesShown(seconds) != minutes);
  };
  if (due(Ticks{})) return Ticks{};
  if (!due(horizon)) return horizon;
  Ticks before, at = horizon;
  while (at - before > Ticks{1}) {
    const Ticks mid = before + Ticks{(at - before).count / 2};
    (due(mid) ? at : before) = mid;
  }
  return at;
}

void clearStatusArea(DoorRun& run) {
  run.call.statusMark.valid = false;
  if (!statusLineOn(run)) return;
  const Text blanks(kScreenCols, ' ');
  for (int row = run.call.textRows + 1; row <= kScreenRows; ++row) {
    run.console().writeText(blanks, row, 1, statusAttr(run));
  }
}

void statusMessage(DoorRun& run, std::string_view text) {
  run.call.statusMark.valid = false;
  const uint8_t attr = statusAttr(run);
  run.console().writeText(Text(kScreenCols, ' '), kStatusRow, 1, attr);
  const int col = (kScreenCols - static_cast<int>(text.size())) / 2;
  run.console().writeText(text, kStatusRow, col, attr);
}

void timeUpNotice(DoorRun& run) {
  run.call.statusMark.valid = false;
  run.console().writeText(doorText(run, DoorText::Exceeded), run.call.textRows + 1, kExceededCol, statusAttr(run));
  beep(run);
  sendTextQuiet(run, doorText(run, DoorText::TimeLimitExceeded));
}

}  // namespace wishlizt
