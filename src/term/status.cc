#include "term/status.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "term/clock.h"
#include "term/send.h"

namespace wishlizt {

namespace {

constexpr int kStatusRow = 25;
constexpr int kClockCol = 72;
constexpr int kExceededCol = 70;

constexpr Ticks kHeldBack = seconds(1);
// A wait looks at its deadlines again at least this often.
constexpr Ticks kLongestSleep = minutes(1);

// The limit is a 32-bit count: one far beyond any call is kept at the
// largest rather than wrapped into a negative one.
Ticks clampedTicks(Ticks ticks) { return std::clamp(ticks, Ticks{INT32_MIN}, Ticks{INT32_MAX}); }

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

uint8_t statusAttr(Terminal& term) { return static_cast<uint8_t>(doorSetting(term, DoorSetting::StatusAttr)); }
bool statusLineOn(Terminal& term) { return doorSetting(term, DoorSetting::StatusArea) != 0; }

int32_t secondsLeft(Ticks ticksLeft) {
  return static_cast<int32_t>(std::lround(static_cast<double>(ticksLeft.count) * 10.0 / 182.0));
}

int32_t minutesShown(int32_t seconds) { return seconds / 60 + 1; }

void drawClock(Terminal& term, int32_t seconds) {
  Text clock;
  if (doorSetting(term, DoorSetting::ClockRunning) == 1) {
    const int32_t minutes = minutesShown(seconds);
    if (minutes >= 0) clock.push_back(' ');
    clock += numberText(minutes);
    clock += doorText(term, DoorText::MinutesSuffix);
  } else {
    clock = doorText(term, DoorText::Paused);
  }
  // Not padded: a shorter text leaves the old cells behind it.
  term.console().writeText(clock, kStatusRow, kClockCol, statusAttr(term));
}

// Apart from refreshStatus, so that its path after every piece stays short.
[[gnu::noinline]] void updateClock(Terminal& term, Ticks ticksLeft, bool shown) {
  const int32_t seconds = secondsLeft(ticksLeft);
  // Nobody sees the clock: it is drawn when someone does.
  if (shown) drawClock(term, seconds);
  if (seconds < -1) endDoor(EndReason::TimeUp);
  const int16_t warnSeconds = doorSetting(term, DoorSetting::LowTimeSeconds);
  if (warnSeconds > seconds && !term.status.timeWarned && warnSeconds > 0) {
    term.status.timeWarned = true;
    beep(term);
    Text warning(kCrLf);
    warning += doorText(term, DoorText::LowTimeWarning);
    warning += kCrLf;
    // Quietly: a refresh from inside the refresh would warn again.
    sendTextQuiet(term, warning);
  }
}

void redrawStatusArea(Terminal& term) {
  term.status.statusMark.valid = false;
  const uint8_t attr = statusAttr(term);
  clearStatusArea(term);
  term.console().writeText(doorText(term, DoorText::UserName), kStatusRow, 2, attr);
  const Text& linkText =
      term.status.localMode ? doorText(term, DoorText::LocalMode) : doorText(term, DoorText::BaudText);
  term.console().writeText(linkText, kStatusRow, doorSetting(term, DoorSetting::LinkTextColumn), attr);
  if (term.status.textRows < 24) term.console().writeText(doorText(term, DoorText::Banner), 24, 1, attr);
}

}  // namespace

void refreshStatus(Terminal& term, int code) {
  // Output runs this after every piece: its one clock read, and nothing
  // more unless the caller's clock has moved or someone began to watch.
  const Ticks ticksLeft = term.status.timeLimitTicks - elapsedTicks(term);
  if (code == 0) {
    StatusState::StatusMark& mark = term.status.statusMark;
    const bool shown = statusLineOn(term) && term.console().screenShown();
    const bool running = doorSetting(term, DoorSetting::ClockRunning) == 1;
    if (mark.valid && mark.ticksLeft == ticksLeft && mark.shown == shown && mark.running == running) return;
    updateClock(term, ticksLeft, shown);
    mark = {ticksLeft, shown, running, true};
  } else if (code == 1 && statusLineOn(term)) {
    redrawStatusArea(term);
    refreshStatus(term, 0);
  }
}

Ticks ticksUntilStatusDue(Terminal& term, Ticks horizon) {
  const Ticks left = term.status.timeLimitTicks - elapsedTicks(term);
  const bool clockShown =
      statusLineOn(term) && doorSetting(term, DoorSetting::ClockRunning) == 1 && term.console().screenShown();
  const int16_t warnSeconds = doorSetting(term, DoorSetting::LowTimeSeconds);
  const bool warningDue = warnSeconds > 0 && !term.status.timeWarned;
  // The minute on the screen is the one last drawn; a clock not drawn yet
  // is due at once.
  const StatusState::StatusMark& mark = term.status.statusMark;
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

void clearStatusArea(Terminal& term) {
  term.status.statusMark.valid = false;
  if (!statusLineOn(term)) return;
  const Text blanks(kScreenCols, ' ');
  for (int row = term.status.textRows + 1; row <= kScreenRows; ++row) {
    term.console().writeText(blanks, row, 1, statusAttr(term));
  }
}

void statusMessage(Terminal& term, std::string_view text) {
  term.status.statusMark.valid = false;
  const uint8_t attr = statusAttr(term);
  term.console().writeText(Text(kScreenCols, ' '), kStatusRow, 1, attr);
  const int col = (kScreenCols - static_cast<int>(text.size())) / 2;
  term.console().writeText(text, kStatusRow, col, attr);
}

void timeUpNotice(Terminal& term) {
  term.status.statusMark.valid = false;
  term.console().writeText(doorText(term, DoorText::Exceeded), term.status.textRows + 1, kExceededCol,
                           statusAttr(term));
  beep(term);
  sendTextQuiet(term, doorText(term, DoorText::TimeLimitExceeded));
}

void startClock(Terminal& term) {
  term.status.startTicks = readTicks(term).sinceMidnight();
  term.status.timeLimitTicks = clampedTicks(minutes(parseNumber(doorText(term, DoorText::MinutesLeft))) - kHeldBack);
}

int32_t minutesRemaining(Terminal& term) {
  refreshStatus(term, 0);
  // Counted from the limit in force rather than from the drop file's
  // minutes, so a chat that gave the caller's time back is not charged again
  // at the next pause. Before any chat both give m - elapsed div 1092.
  const Ticks left = term.status.timeLimitTicks + kHeldBack - elapsedTicks(term);
  return static_cast<int32_t>(-floorDiv(-left.count, kTicksPerMinute));
}

void pauseClock(Terminal& term) {
  term.status.pausedMinutes = minutesRemaining(term);
  doorSetting(term, DoorSetting::ClockRunning) = 0;
}

void resumeClock(Terminal& term) {
  term.status.timeLimitTicks = clampedTicks(elapsedTicks(term) + minutes(term.status.pausedMinutes) - kHeldBack);
  refreshStatus(term, 0);
  doorSetting(term, DoorSetting::ClockRunning) = 1;
}

Ticks clockDueTicks(Terminal& term, TickCount now) {
  const Ticks ticks = std::min(kLongestSleep, now.untilMidnight());
  return std::min(ticks, ticksUntilStatusDue(term, ticks));
}

TickCount clockWakeTick(Terminal& term) {
  const TickCount now = readTicks(term);
  return now + clockDueTicks(term, now);
}

}  // namespace wishlizt
