/*
 * Fills the two tables a door starts from, the texts and the numeric settings, writing each entry
 * by its enum name through a small lambda over entry(). The tables are returned by value and share
 * no state, so a program can change its own copy freely. Some texts copy fields of the caller's
 * record, so that record has to be filled in first, and a later change to it does not reach the
 * table.
 */
#include "door/defaults.h"

namespace wishlizt {

DoorTexts defaultDoorTexts(const CallerInfo& caller) {
  const Text crlf = "\r\n";
  DoorTexts t{};
  // Captures t by reference and hands back the entry itself, so an assignment through it lands in
  // the table.
  auto at = [&t](DoorText which) -> Text& { return entry(t, which); };
  at(DoorText::ChatStart) = "\f" + crlf + crlf + "Sysop Chat Mode Entered...";
  // The blank after \xFE ends the hex escape; a digit or a letter from A to F there would be read
  // as part of it.
  at(DoorText::ChatHint) = "\xFE ESC to End Chat Mode" + crlf;
  at(DoorText::ChatGreeting) = crlf + "Hello " + caller.userName + ", this is the Sysop." + crlf;
  at(DoorText::SysopTurn) = "";
  at(DoorText::CallerTurn) = "";
  at(DoorText::ChatEnd) = crlf + crlf + "Sysop Chat Mode Ended." + crlf;
  // idleDuties takes the same 30 off the limit to time this warning, so the two have to change
  // together: with a limit of 120 it goes out once idle passes 90.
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
  at(DoorText::Banner) = Text(kLibraryBanner);
  // The title's 27 characters gain 53 blanks; a title over 80 would be cut.
  at(DoorText::Banner).resize(80, ' ');
  at(DoorText::Paused) = " Paused   ";
  // The sysop's shell is whatever the node's system runs.
  at(DoorText::ShellNotice) = crlf + "The Sysop has stepped out to a shell...";
  at(DoorText::ShellHint) = "Sysop Shell:" + crlf + crlf + "Type EXIT to return to the door";
  at(DoorText::ShellReturn) = crlf + "The Sysop is back from the shell, thanks for waiting!";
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

DoorSettings defaultDoorSettings() {
  DoorSettings s{};
  // Values are held as int16_t, so a setting cannot exceed 32767.
  auto set = [&s](DoorSetting which, int16_t value) { entry(s, which) = value; };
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

}  // namespace wishlizt
