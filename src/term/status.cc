#include "term/status.h"

#include <cmath>
#include <cstdint>

#include "run/clock.h"
#include "term/output.h"

namespace wishlizt {

namespace {

constexpr int kStatusRow = 25;
constexpr int kClockCol = 72;
constexpr int kExceededCol = 70;

uint8_t statusAttr(DoorRun& run) { return static_cast<uint8_t>(doorSetting(run, DoorSetting::StatusAttr)); }
bool statusLineOn(DoorRun& run) { return doorSetting(run, DoorSetting::StatusArea) != 0; }

int32_t secondsLeft(DoorRun& run, int32_t elapsed) {
  const int64_t ticksLeft = static_cast<int64_t>(run.call.timeLimitTicks) - elapsed;
  return static_cast<int32_t>(std::lround(static_cast<double>(ticksLeft) * 10.0 / 182.0));
}

void drawClock(DoorRun& run, int32_t seconds) {
  Text clock;
  if (doorSetting(run, DoorSetting::ClockRunning) == 1) {
    const int32_t minutes = seconds / 60 + 1;
    if (minutes >= 0) clock.push_back(' ');
    clock += numberText(minutes);
    clock += doorText(run, DoorText::MinutesSuffix);
  } else {
    clock = doorText(run, DoorText::Paused);
  }
  // Not padded: a shorter text leaves the old cells behind it.
  run.console().writeText(clock, kStatusRow, kClockCol, statusAttr(run));
}

void updateClock(DoorRun& run, int32_t elapsed) {
  const int32_t seconds = secondsLeft(run, elapsed);
  if (statusLineOn(run)) drawClock(run, seconds);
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
  const uint8_t attr = statusAttr(run);
  clearStatusArea(run);
  run.console().writeText(doorText(run, DoorText::UserName), kStatusRow, 2, attr);
  const Text& linkText = run.call.localMode ? doorText(run, DoorText::LocalMode) : doorText(run, DoorText::BaudText);
  run.console().writeText(linkText, kStatusRow, doorSetting(run, DoorSetting::LinkTextColumn), attr);
  if (run.call.textRows < 24) run.console().writeText(doorText(run, DoorText::Banner), 24, 1, attr);
}

}  // namespace

void refreshStatus(DoorRun& run, int code) {
  const int32_t elapsed = elapsedTicks(run);
  if (code == 0) {
    updateClock(run, elapsed);
  } else if (code == 1 && statusLineOn(run)) {
    redrawStatusArea(run);
    refreshStatus(run, 0);
  }
}

void clearStatusArea(DoorRun& run) {
  if (!statusLineOn(run)) return;
  const Text blanks(kScreenCols, ' ');
  for (int row = run.call.textRows + 1; row <= kScreenRows; ++row) {
    run.console().writeText(blanks, row, 1, statusAttr(run));
  }
}

void statusMessage(DoorRun& run, std::string_view text) {
  const uint8_t attr = statusAttr(run);
  run.console().writeText(Text(kScreenCols, ' '), kStatusRow, 1, attr);
  const int col = (kScreenCols - static_cast<int>(text.size())) / 2;
  run.console().writeText(text, kStatusRow, col, attr);
}

void timeUpNotice(DoorRun& run) {
  run.console().writeText(doorText(run, DoorText::Exceeded), run.call.textRows + 1, kExceededCol, statusAttr(run));
  beep(run);
  sendTextQuiet(run, doorText(run, DoorText::TimeLimitExceeded));
}

}  // namespace wishlizt
