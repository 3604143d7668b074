/*
 * Takes a caller through the request board, from the terminal check to the exit. runBoard shows
 * the info screen once and then repeats showRequestScreen, which paints the screen, loads the list
 * and offers the menu. Control comes back to that loop only from nukeRequest; the other choices,
 * like a missing screen file, end the run.
 */
#include "board/board.h"

#include <string>

#include "board/board_check.h"
#include "board/board_files.h"
#include "board/requests.h"
#include "door/defaults.h"
#include "door/startup.h"
#include "input/display.h"
#include "input/keys.h"
#include "term/output.h"
#include "term/status.h"
#include "widgets/select_bar.h"

namespace wishlizt {

namespace {

constexpr std::string_view kRefusal = "Sorry, you need ANSI or AVATAR capabilities to run this door.";
// "[", left triangle, ", ", right triangle, ", SPACE]" in code page 437.
constexpr std::string_view kMenuHint = "[\x11, \x10, SPACE]";
constexpr std::string_view kMenuItems = " No ; Yes ; Nuke ";

// Positions in kMenuItems counted from 1, so Yes, the second item, is 2. Reordering the string
// without these values would run the wrong branch.
enum MenuChoice : int16_t { kNo = 1, kYes = 2, kNuke = 3 };

}  // namespace

DoorTexts boardDoorTexts(const CallerInfo& caller) {
  DoorTexts t = defaultDoorTexts(caller);
  // The board's callers know the sysop's shell by the name it always had.
  const Text crlf = "\r\n";
  entry(t, DoorText::ShellNotice) = crlf + "The Sysop has shelled to DOS...";
  entry(t, DoorText::ShellHint) = "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  entry(t, DoorText::ShellReturn) = crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  return t;
}

DoorSettings boardDoorSettings() { return defaultDoorSettings(); }

void boardEndNotice(Session& run) {
  LocalConsole& console = run.console();
  console.clearLocal();
  console.writeText("ZYNTH WISHLIZT 1.11 Terminated", 1, 1, 7);
  console.placeCursor(2, 1);
}

DoorProgram boardProgram() {
  return DoorProgram{.identity = kBoardIdentity,
                     .description = "A request board door.",
                     .version = "1.11",
                     .texts = &boardDoorTexts,
                     .settings = boardDoorSettings(),
                     .endNotice = &boardEndNotice,
                     .main = &runBoard,
                     .check = &checkBoard};
}

void runBoard(Session& run) {
  // The encoders treat anything below 1 as plain text, so such a caller
  // could not be shown the board either.
  if (run.term.emulation != Emulation::Ansi && run.term.emulation != Emulation::Avatar) {
    clearScreen(run);
    sendLine(run, kRefusal);
    waitForEnter(run);
    exitDoor(run);
  }
  clearScreen(run);
  setDoorText(run, DoorText::Banner, kBoardTitle);
  refreshStatus(run, 1);

  // The name that comes back may differ in case from the one asked for; when there is no such
  // file, the call does not return.
  showFile(run, boardFileOrEnd(run, "INFO.ANS", "INFO.ANS is missing"));
  waitForEnter(run);

  for (;;) showRequestScreen(run);
}

void showRequestScreen(Session& run) {
  clearScreen(run);
  showFile(run, boardFileOrEnd(run, "REQUEST.ANS", "REQUEST.ANS is missing"));

  // Loaded again on each pass, so after a nuke the list comes from the file as it now stands.
  const RequestList list = loadRequestList(run);
  drawRequestList(run, list);

  setColor(run, 1, 0);
  gotoXY(run, 22, 25);
  sendLine(run, kMenuHint);
  gotoXY(run, 21, 1);
  sendLine(run, "Want to add a request?");
  // sendLine has moved the cursor on, so it is put back: the question fills columns 1 to 22, and
  // the bar starts at 25, right above the hint.
  gotoXY(run, 21, 25);
  // No case needs a break: addRequest does not return, so Yes cannot fall through into Nuke.
  switch (selectBar(run, kMenuItems, kNo)) {
    case kYes: addRequest(run);  // ends the run
    case kNuke:
      nukeRequest(run, list);  // back to the request screen, or the end
      return;
    default: endRun(run);
  }
}

void waitForEnter(Session& run) {
  while (getKey(run) != "\r") {}
}

void endRun(Session& run) {
  clearScreen(run);
  exitDoor(run);
}

void reportMissingAndEnd(Session& run, std::string_view message) {
  sendLine(run, message);
  sendLine(run, kPressEnter);
  waitForEnter(run);
  endRun(run);
}

}  // namespace wishlizt
