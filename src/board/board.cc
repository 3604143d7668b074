#include "board/board.h"

#include <string>

#include "board/board_files.h"
#include "board/requests.h"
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

enum MenuChoice : int16_t { kNo = 1, kYes = 2, kNuke = 3 };

// Entry 24 until the board sets its title: the library's banner, 80 columns.
const Text kLibraryBanner = [] {
  Text t = " Wishlizt door library 1.11";
  t.resize(80, ' ');
  return t;
}();

}  // namespace

std::array<Text, kDoorTextCount> boardDoorTexts(const CallerInfo& caller) {
  const Text crlf = "\r\n";
  std::array<Text, kDoorTextCount> t{};
  auto at = [&t](DoorText entry) -> Text& { return t[tableIndex(entry)]; };
  at(DoorText::ChatStart) = "\f" + crlf + crlf + "Sysop Chat Mode Entered...";
  at(DoorText::ChatHint) = "\xFE ESC to End Chat Mode" + crlf;
  at(DoorText::ChatGreeting) = crlf + "Hello " + caller.userName + ", this is the Sysop." + crlf;
  at(DoorText::SysopTurn) = "";
  at(DoorText::CallerTurn) = "";
  at(DoorText::ChatEnd) = crlf + crlf + "Sysop Chat Mode Ended." + crlf;
  at(DoorText::InactivityWarning) = crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  at(DoorText::InactivityEnd) = crlf + "**** User inactivity timeout, Hanging Up...";
  at(DoorText::ErrorPrefix) = "ERROR: ";
  at(DoorText::DisplayHint) = "\fPress S to Stop or P to Pause" + crlf;
  at(DoorText::PauseHint) = "\fPress P to Pause" + crlf;
  at(DoorText::PauseKey) = "P";
  at(DoorText::StopKey) = "S";
  at(DoorText::HangingUp) = " Hanging Up...";
  at(DoorText::NoCarrier) = "No Carrier, Communication Lost.";
  at(DoorText::DataFileMissing) = crlf + crlf + "Data file not found." + crlf;
  at(DoorText::ReturningToBbs) = "  Returning to BBS...";
  at(DoorText::Exceeded) = "Exceeded  ";
  at(DoorText::TimeLimitExceeded) = crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  at(DoorText::MorePrompt) = "More Y/n? ";
  at(DoorText::MoreYes) = "Y";
  at(DoorText::MoreNo) = "N";
  at(DoorText::MoreErase) = Text(12, '\b');
  at(DoorText::Banner) = kLibraryBanner;
  at(DoorText::Paused) = " Paused   ";
  at(DoorText::ShellNotice) = crlf + "The Sysop has shelled to DOS...";
  at(DoorText::ShellHint) = "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  at(DoorText::ShellReturn) = crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  at(DoorText::LowTimeWarning) = crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
  at(DoorText::UserName) = caller.userName;
  at(DoorText::Location) = caller.location;
  at(DoorText::BaudText) = caller.baudText;
  at(DoorText::ComPort) = caller.comPort;
  at(DoorText::AnsiFlag) = caller.ansiFlag;
  at(DoorText::MinutesLeft) = caller.minutesLeft;
  at(DoorText::LocalMode) = "Local Mode";
  at(DoorText::MinutesSuffix) = " min. ";
  return t;
}

std::array<int16_t, kDoorSettingCount> boardDoorSettings() {
  std::array<int16_t, kDoorSettingCount> s{};
  auto set = [&s](DoorSetting entry, int16_t value) { s[tableIndex(entry)] = value; };
  set(DoorSetting::HangUpTicks, 55);
  set(DoorSetting::DisplayPauseSeconds, 15);
  set(DoorSetting::InactivitySeconds, 120);
  set(DoorSetting::CarrierLostTicks, 18);
  set(DoorSetting::MissingFileTicks, 72);
  set(DoorSetting::TextRows, 23);
  set(DoorSetting::WatchCarrier, 1);
  set(DoorSetting::StatusAttr, 27);
  set(DoorSetting::ClockRunning, 1);
  set(DoorSetting::Reserved10, 0);
  set(DoorSetting::ShellCursorRow, 5);
  set(DoorSetting::ExitKeys, 1);
  set(DoorSetting::LowTimeSeconds, 120);
  set(DoorSetting::TimeKeys, 1);
  set(DoorSetting::ChatOrShellDone, 0);
  set(DoorSetting::ChatActive, 0);
  set(DoorSetting::StatusArea, 1);
  set(DoorSetting::LinkTextColumn, 42);
  set(DoorSetting::AvatarLocal, 1);
  set(DoorSetting::ReleaseSlices, 1);
  return s;
}

void boardEndNotice(DoorRun& run) {
  LocalConsole& console = run.console();
  console.clearLocal();
  console.writeText("ZYNTH WISHLIZT 1.11 Terminated", 1, 1, 7);
  console.placeCursor(2, 1);
}

DoorProgram boardProgram() {
  return DoorProgram{"wishlizt", "1.11", &boardDoorTexts, boardDoorSettings(), &boardEndNotice, &runBoard};
}

void runBoard(DoorRun& run) {
  // The encoders treat anything below 1 as plain text, so such a caller
  // could not be shown the board either.
  if (run.emulation != Emulation::Ansi && run.emulation != Emulation::Avatar) {
    clearScreen(run);
    sendLine(run, kRefusal);
    waitForEnter(run);
    exitDoor(run);
  }
  clearScreen(run);
  setDoorText(run, DoorText::Banner, kBoardTitle);
  refreshStatus(run, 1);

  showFile(run, boardFileOrEnd(run, "INFO.ANS", "INFO.ANS is missing"));
  waitForEnter(run);

  for (;;) showRequestScreen(run);
}

void showRequestScreen(DoorRun& run) {
  clearScreen(run);
  showFile(run, boardFileOrEnd(run, "REQUEST.ANS", "REQUEST.ANS is missing"));

  const RequestList list = loadRequestList(run);
  drawRequestList(run, list);

  setColor(run, 1, 0);
  gotoXY(run, 22, 25);
  sendLine(run, kMenuHint);
  gotoXY(run, 21, 1);
  sendLine(run, "Want to add a request?");
  gotoXY(run, 21, 25);
  switch (selectBar(run, kMenuItems, kNo)) {
    case kYes: addRequest(run);  // ends the run
    case kNuke:
      nukeRequest(run, list);  // back to the request screen, or the end
      return;
    default: endRun(run);
  }
}

void waitForEnter(DoorRun& run) {
  while (getKey(run) != "\r") {}
}

void endRun(DoorRun& run) {
  clearScreen(run);
  exitDoor(run);
}

void reportMissingAndEnd(DoorRun& run, std::string_view message) {
  sendLine(run, message);
  sendLine(run, kPressEnter);
  waitForEnter(run);
  endRun(run);
}

}  // namespace wishlizt
