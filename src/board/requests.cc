#include "board/requests.h"

#include <algorithm>
#include <optional>
#include <string>

#include "board/board.h"
#include "board/board_files.h"
#include "board/config.h"
#include "term/output.h"
#include "widgets/line_editor.h"

namespace wishlizt {

namespace {

// Names REQ.ANS though REQ.DAT is missing: the message as the door has
// always shown it.
constexpr std::string_view kRequestsMissing = "REQ.ANS is missing!";
constexpr std::string_view kNuked = "Nuked";

std::string requestFileOrEnd(DoorRun& run) { return boardFileOrEnd(run, "REQ.DAT", kRequestsMissing); }

}  // namespace

RequestList loadRequestList(DoorRun& run) {
  const std::string name = requestFileOrEnd(run);
  const RequestFileLock lock = lockRequestFile(name, LockKind::Shared);
  return readRequestFile(name);
}

void drawRequestList(DoorRun& run, const RequestList& list) {
  setColor(run, 9, 0);
  for (int16_t k = 1; k <= kRequestRows; ++k) {
    const RequestEntry& row = list[static_cast<size_t>(k - 1)];
    gotoXY(run, static_cast<int16_t>(7 + k), 2);
    sendLine(run, row.requestText);
    gotoXY(run, static_cast<int16_t>(7 + k), 49);
    sendLine(run, row.authorName);
  }
}

void addRequest(DoorRun& run) {
  Text text;
  while (text.empty()) {
    setColor(run, 5, 0);
    gotoXY(run, 23, 1);
    lineInput(run, "Describe your request: ", text, 14, 4, 46);
  }
  // Appended to the rows as they are now, so a request another node added
  // while this caller typed stays.
  rewriteRequestFile(requestFileOrEnd(run), [&](RequestList& rows) {
    std::shift_left(rows.begin(), rows.end(), 1);
    rows.back() = RequestEntry{run.caller.userName, text};
    return true;
  });
  endRun(run);
}

void nukeRequest(DoorRun& run, const RequestList& shown) {
  const BoardConfig config = loadBoardConfig(run);
  gotoXY(run, 23, 1);
  Text rowText;
  lineInput(run, "What row (1-11) ", rowText, 14, 4, 2);
  const int k = requestRowNumber(rowText);
  if (k == 0) return;
  const size_t at = static_cast<size_t>(k - 1);

  bool notYours = false;
  rewriteRequestFile(requestFileOrEnd(run), [&](RequestList& rows) {
    if (rows[at] != shown[at]) return false;
    // The file holds names as written, so a caller's name is compared in
    // that form too.
    if (!holdsNukeRight(run.caller, config) && rows[at].authorName != storedField(run.caller.userName)) {
      notYours = true;
      return false;
    }
    rows[at] = RequestEntry{Text(kNuked), Text(kNuked)};
    return true;
  });
  // The lock is gone before the caller is kept waiting.
  if (notYours) {
    sendLine(run, "Not your request!");
    sendLine(run, kPressEnter);
    waitForEnter(run);
  }
}

int requestRowNumber(std::string_view text) {
  static constexpr std::string_view kRows[kRequestRows] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  for (int k = 0; k < kRequestRows; ++k) {
    if (text == kRows[k]) return k + 1;
  }
  return 0;
}

}  // namespace wishlizt
