#include "board/requests.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/board_files.h"
#include "board/config.h"
#include "door/lock_wait.h"
#include "door/log.h"
#include "term/output.h"
#include "term/status.h"
#include "widgets/line_editor.h"

namespace wishlizt {

namespace {

// Names REQ.ANS though REQ.DAT is missing: the message as the door has
// always shown it.
constexpr std::string_view kRequestsMissing = "REQ.ANS is missing!";
constexpr std::string_view kNuked = "Nuked";

std::string requestFileOrEnd(Session& run) { return boardFileOrEnd(run, "REQ.DAT", kRequestsMissing); }

// A rewrite that did not happen is the sysop's to redo by hand: a failure
// reaches the error trap's line, an end while the lock was held elsewhere a
// line of its own, each with what `notDone` says was lost.
void rewriteOrTell(Session& run, const std::string& name, const std::function<bool(RequestList&)>& edit,
                   const std::function<std::string(std::string_view why)>& notDone) {
  try {
    rewriteRequestFile(name, edit, lockWait(run));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(notDone(e.what()));
  } catch (const DoorEnd&) {
    sysopLog(run, LogLevel::Notice, notDone("the call ended while " + name + " was locked elsewhere"));
    throw;
  }
}

}  // namespace

RequestList loadRequestList(Session& run) {
  const std::string name = requestFileOrEnd(run);
  return loadRequestFile(name, lockWait(run));
}

void drawRequestList(Terminal& term, const RequestList& list) {
  setColor(term, 9, 0);
  for (int16_t k = 1; k <= kRequestRows; ++k) {
    const RequestEntry& row = list[static_cast<size_t>(k - 1)];
    gotoXY(term, static_cast<int16_t>(7 + k), 2);
    sendLine(term, row.requestText);
    gotoXY(term, static_cast<int16_t>(7 + k), 49);
    sendLine(term, row.authorName);
  }
}

void addRequest(Session& run) {
  Text text;
  while (text.empty()) {
    setColor(run, 5, 0);
    gotoXY(run, 23, 1);
    lineInput(run, "Describe your request: ", text, 14, 4, 46);
  }
  const std::string name = requestFileOrEnd(run);
  // What the sysop needs to put the request in by hand.
  auto lost = [&](std::string_view why) {
    return "request not saved (" + std::string(why) + "); by " + callerText(run.caller.userName) + ": " +
           callerText(text);
  };
  // Appended to the rows as they are now, so a request another node added
  // while this caller typed stays.
  rewriteOrTell(
      run, name,
      [&](RequestList& rows) {
        std::shift_left(rows.begin(), rows.end(), 1);
        rows.back() = RequestEntry{run.caller.userName, text};
        return true;
      },
      lost);
  // Who posted what, for the sysop who moderates the wall.
  sysopLog(run, LogLevel::Info,
           "request added as row " + std::to_string(kRequestRows) + ": " + callerText(storedField(text)));
  endRun(run);
}

void nukeRequest(Session& run, const RequestList& shown) {
  const BoardConfig config = loadBoardConfig(run);
  gotoXY(run, 23, 1);
  Text rowText;
  lineInput(run, "What row (1-11) ", rowText, 14, 4, 2);
  const int k = requestRowNumber(rowText);
  if (k == 0) return;
  const size_t at = static_cast<size_t>(k - 1);

  bool notYours = false;
  std::optional<RequestEntry> removed;
  const std::string name = requestFileOrEnd(run);
  auto notNuked = [&](std::string_view why) {
    return "row " + std::to_string(k) + " not nuked (" + std::string(why) + "); it holds " +
           callerText(shown[at].requestText) + " by " + callerText(shown[at].authorName);
  };
  rewriteOrTell(
      run, name,
      [&](RequestList& rows) {
        if (rows[at] != shown[at]) return false;
        // The file holds names as written, so a caller's name is compared
        // in that form too.
        if (!holdsNukeRight(run.caller, config) && rows[at].authorName != storedField(run.caller.userName)) {
          notYours = true;
          return false;
        }
        removed = rows[at];
        rows[at] = RequestEntry{Text(kNuked), Text(kNuked)};
        return true;
      },
      notNuked);
  if (removed) {
    sysopLog(run, LogLevel::Info,
             "row " + std::to_string(k) + " nuked: it held " + callerText(removed->requestText) + " by " +
                 callerText(removed->authorName));
  }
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
