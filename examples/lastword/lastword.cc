/*
 * Runs a door with a single question: it paints the screen, prints the stored name and word, and
 * replaces both if the caller types something. program() hands the library pointers to the text
 * table, end notice and main flow, so main never calls them itself. Both ways through the main
 * flow finish in leave().
 */
#include "lastword/lastword.h"

#include <string>

#include "door/defaults.h"
#include "door/lock_wait.h"
#include "door/log.h"
#include "input/display.h"
#include "input/keys.h"
#include "platform/files.h"
#include "platform/line_file.h"
#include "term/output.h"
#include "term/status.h"
#include "widgets/line_editor.h"

namespace lastword {

using namespace wishlizt;

namespace {

constexpr std::string_view kTitle = " LAST WORD 1.0";
// The 2 is what lets the main flow read last[0] and last[1] unchecked, and the rewrite must supply
// as many lines.
constexpr LineFileShape kWordShape{2, 1024};

// Only what this door wants otherwise; every other entry is the library's.
DoorTexts texts(const CallerInfo& caller) {
  DoorTexts t = defaultDoorTexts(caller);
  entry(t, DoorText::ReturningToBbs) = "  Back to the board...";
  return t;
}

DoorSettings settings() {
  DoorSettings s = defaultDoorSettings();
  entry(s, DoorSetting::InactivitySeconds) = 60;  // one question asks for no more
  return s;
}

void endNotice(Session& run) {
  LocalConsole& console = run.console();
  console.clearLocal();
  console.writeText("LAST WORD 1.0 ended", 1, 1, 7);
  console.placeCursor(2, 1);
}

// Other keys are read and dropped; the loop has no exit of its own but a carriage return.
void waitForEnter(Session& run) {
  while (getKey(run) != "\r") {}
}

[[noreturn]] void leave(Session& run) {
  clearScreen(run);
  exitDoor(run);
}

[[noreturn]] void runLastWord(Session& run) {
  clearScreen(run);
  setDoorText(run, DoorText::Banner, kTitle);
  refreshStatus(run, 1);
  showFile(run, kScreenFile);

  const std::string file(kWordFile);
  if (!isFile(file)) {
    sysopLog(run, LogLevel::Warning, file + " is missing");
    sendLine(run, file + " is missing.");
    sendLine(run, "Press [Enter] to continue.");
    waitForEnter(run);
    leave(run);
  }
  // A copy taken before the prompt; the rewrite below does not depend on it.
  const FileLines last = loadLineFile(file, kWordShape, lockWait(run));
  sendLine(run, "The last word, from " + last[0] + ":");
  sendLine(run, "  " + last[1]);

  Text word;
  lineInput(run, "Your word: ", word, 15, 1, kLongestWord);
  // An empty answer leaves the file as it was.
  if (!word.empty()) {
    // Whatever another node kept meanwhile, this caller's word is the last.
    rewriteLineFile(
        file, kWordShape,
        [&](FileLines& lines) {
          lines = {run.caller.userName, word};
          return true;
        },
        lockWait(run));
    sendLine(run, "Kept for the next caller.");
  }
  leave(run);
}

}  // namespace

DoorProgram program() {
  // The settings are built here, once, while the text table goes in as a pointer because it needs
  // a caller.
  return DoorProgram{.identity = {"lastword", "lastword", ".lastword"},
                     .description = "A door that shows a screen and keeps the last caller's word for the next.",
                     .version = "1.0",
                     .texts = &texts,
                     .settings = settings(),
                     .endNotice = &endNotice,
                     .main = &runLastWord};
}

}  // namespace lastword
