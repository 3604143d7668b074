#include "input/display.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <string>

#include "door/drop_file.h"
#include "input/keys.h"
#include "platform/multitasker.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

constexpr size_t kPieceSize = 12;

Text upperCased(Text key) {
  for (char& c : key) c = upperAscii(c);
  return key;
}

void pauseDisplay(DoorRun& run) {
  const int32_t start = secondCount(run);
  flushInput(run);
  for (;;) {
    int32_t now = secondCount(run);
    // Across midnight the count starts again from 0; go on from where it was.
    if (now < start) now += kSecondsPerDay;
    if (now - start >= doorSetting(run, 2) || keyWaiting(run) == 1) break;
    // Hand the processor back instead of spinning until the next tick.
    if (doorSetting(run, 20) == 1) releaseTimeSlice(run.services(), run.multitasker);
  }
  flushInput(run);
}

// True when the caller asked to stop.
bool checkHotKey(DoorRun& run) {
  const Text key = upperCased(getKey(run));
  if (key == doorText(run, 12)) {
    pauseDisplay(run);
    return false;
  }
  return key == doorText(run, 13);
}

}  // namespace

void showFile(DoorRun& run, std::string_view name) {
  refreshStatus(run, 0);
  const std::string path(name);
  if (!fileExists(path)) {
    reportMissingFile(run);
    return;
  }
  sendLine(run, doorText(run, 10));

  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open display file " + path);
  // Read in large blocks; only the sending goes in small pieces, so a block
  // holds whole pieces.
  std::array<char, kPieceSize * 512> block{};
  bool stopped = false;
  while (!stopped) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(file.gcount());
    if (file.bad()) throw std::runtime_error("cannot read display file " + path);
    if (got == 0) break;
    for (size_t at = 0; at < got && !stopped; at += kPieceSize) {
      sendText(run, std::string_view(block.data() + at, std::min(kPieceSize, got - at)));
      if (keyWaiting(run) == 1 && run.call.hotKeysEnabled == 1) stopped = checkHotKey(run);
    }
  }
}

void reportMissingFile(DoorRun& run) {
  sendLine(run, doorText(run, 16));
  waitTicks(run, doorSetting(run, 5));
}

}  // namespace wishlizt
