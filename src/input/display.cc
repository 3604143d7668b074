#include "input/display.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "input/keys.h"
#include "platform/files.h"
#include "run/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

constexpr size_t kPieceSize = 12;

void pauseDisplay(DoorRun& run) {
  const int32_t start = secondCount(run);
  flushInput(run);
  for (;;) {
    const int32_t pause = doorSetting(run, DoorSetting::DisplayPauseSeconds);
    if (secondsSince(secondCount(run), start) >= pause || keyWaiting(run) == 1) break;
    // Asleep until a key or the end of the pause.
    const TickCount now = readTicks(run);
    releaseUntil(run, now + ticksUntilSecond(now, start, static_cast<int64_t>(start) + pause));
  }
  flushInput(run);
}

// True when the caller asked to stop.
bool checkHotKey(DoorRun& run) {
  const Text key = upperCased(getKey(run));
  if (key == doorText(run, DoorText::PauseKey)) {
    pauseDisplay(run);
    return false;
  }
  return key == doorText(run, DoorText::StopKey);
}

}  // namespace

void showFile(DoorRun& run, std::string_view name) {
  refreshStatus(run, 0);
  const std::string path(name);
  if (!isFile(path)) {
    reportMissingFile(run);
    return;
  }
  sendLine(run, doorText(run, DoorText::DisplayHint));

  // Read in large blocks; only the sending goes in small pieces, so a block
  // holds whole pieces.
  bool stopped = false;
  readFileBlocks(path, kPieceSize * 4096, [&run, &stopped](std::string_view block) {
    for (size_t at = 0; at < block.size() && !stopped;) {
      at += sendPieces(run, block.substr(at), kPieceSize);
      if (keyWaiting(run) == 1 && run.call.hotKeysEnabled == 1) stopped = checkHotKey(run);
    }
    return !stopped;
  });
}

void reportMissingFile(DoorRun& run) {
  sendLine(run, doorText(run, DoorText::DataFileMissing));
  waitTicks(run, Ticks{doorSetting(run, DoorSetting::MissingFileTicks)});
}

}  // namespace wishlizt
