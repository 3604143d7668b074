#include "input/display.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "input/keys.h"
#include "platform/files.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

constexpr size_t kPieceSize = 12;

void pauseDisplay(Session& run) {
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
bool checkHotKey(Session& run) {
  const Text key = upperCased(getKey(run));
  if (key == doorText(run, DoorText::PauseKey)) {
    pauseDisplay(run);
    return false;
  }
  return key == doorText(run, DoorText::StopKey);
}

}  // namespace

void showFile(Session& run, std::string_view name) {
  refreshStatus(run, 0);
  const std::string path(name);
  if (!isFile(path)) {
    reportMissingFile(run);
    return;
  }
  sendLine(run, doorText(run, DoorText::DisplayHint));

  // Read in large blocks; only the sending goes in small pieces, counted
  // from the start of the file. The last bytes wait until the end is known,
  // since they may be a SAUCE record.
  bool stopped = false;
  std::string unsent;
  const auto send = [&run, &stopped, &unsent](size_t upTo) {
    size_t at = 0;
    while (at < upTo && !stopped) {
      at += sendPieces(run, std::string_view(unsent).substr(at, upTo - at), kPieceSize);
      if (keyWaiting(run) == 1 && run.call.hotKeysEnabled == 1) stopped = checkHotKey(run);
    }
    unsent.erase(0, at);
  };
  readFileBlocks(path, kPieceSize * 4096, [&](std::string_view block) {
    unsent.append(block);
    if (unsent.size() > kSauceTail) send((unsent.size() - kSauceTail) / kPieceSize * kPieceSize);
    return !stopped;
  });
  if (!stopped) send(unsent.size() - sauceLength(unsent));
}

size_t sauceLength(std::string_view tail) {
  if (tail.size() < kSauceRecord) return 0;
  const std::string_view record = tail.substr(tail.size() - kSauceRecord);
  if (record.substr(0, 7) != "SAUCE00") return 0;
  size_t length = kSauceRecord;
  // The comment block: "COMNT" and as many lines of 64 as the record says.
  constexpr size_t kCommentCount = 104;
  const size_t comments = 5 + 64 * static_cast<size_t>(static_cast<uint8_t>(record[kCommentCount]));
  if (comments > 5 && tail.size() >= length + comments && tail.substr(tail.size() - length - comments, 5) == "COMNT") {
    length += comments;
  }
  if (tail.size() > length && tail[tail.size() - length - 1] == '\x1a') ++length;
  return length;
}

void reportMissingFile(Terminal& term) {
  sendLine(term, doorText(term, DoorText::DataFileMissing));
  waitTicks(term, Ticks{doorSetting(term, DoorSetting::MissingFileTicks)});
}

}  // namespace wishlizt
