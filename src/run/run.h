// What every layer of a door run shares: how a run ends, and the door's two
// tables of texts and settings, by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "run/text.h"

namespace wishlizt {

// Why a door run ends. Whichever wait or output finds the end throws it;
// doorStart alone catches it and runs what the reason needs.
enum class EndReason : uint8_t {
  Finished,  // exitDoor has run, or start-up refused: the status is final
  TimeUp,
  Inactivity,
  CarrierLost,
  SysopHangUp,
  SysopExit,
};

// Deliberately not a std::exception, so no other handler takes it.
struct DoorEnd {
  EndReason reason = EndReason::Finished;
  int status = 0;
};

[[noreturn]] inline void endDoor(EndReason reason) { throw DoorEnd{reason}; }
// Start-up ends before the door is up, with this exit status.
[[noreturn]] inline void refuseStart(int status) { throw DoorEnd{EndReason::Finished, status}; }

// The library's texts, numbered as the board's table is written.
enum class DoorText : uint8_t {
  ChatStart = 1,
  ChatHint = 2,
  ChatGreeting = 3,
  SysopTurn = 4,
  CallerTurn = 5,
  ChatEnd = 6,
  InactivityWarning = 7,
  InactivityEnd = 8,
  ErrorPrefix = 9,
  DisplayHint = 10,
  PauseHint = 11,
  PauseKey = 12,
  StopKey = 13,
  HangingUp = 14,
  NoCarrier = 15,
  DataFileMissing = 16,
  ReturningToBbs = 17,
  Exceeded = 18,
  TimeLimitExceeded = 19,
  MorePrompt = 20,
  MoreYes = 21,
  MoreNo = 22,
  MoreErase = 23,
  Banner = 24,
  Paused = 25,
  ShellNotice = 26,
  ShellHint = 27,
  ShellReturn = 28,
  LowTimeWarning = 29,
  UserName = 30,
  Location = 31,
  BaudText = 32,
  ComPort = 33,
  AnsiFlag = 34,
  MinutesLeft = 35,
  LocalMode = 36,
  MinutesSuffix = 37,
};
// A new text goes after the last, and this follows it.
inline constexpr int kDoorTextCount = static_cast<int>(DoorText::MinutesSuffix);

// The library's settings, numbered as the board's table is written.
enum class DoorSetting : uint8_t {
  HangUpTicks = 1,
  DisplayPauseSeconds = 2,
  InactivitySeconds = 3,
  CarrierLostTicks = 4,
  MissingFileTicks = 5,
  TextRows = 6,
  WatchCarrier = 7,
  StatusAttr = 8,
  ClockRunning = 9,
  Reserved10 = 10,
  ShellCursorRow = 11,
  ExitKeys = 12,
  LowTimeSeconds = 13,
  TimeKeys = 14,
  ChatOrShellDone = 15,
  ChatActive = 16,
  StatusArea = 17,
  LinkTextColumn = 18,
  AvatarLocal = 19,
  ReleaseSlices = 20,
};
// A new setting goes after the last, and this follows it.
inline constexpr int kDoorSettingCount = static_cast<int>(DoorSetting::ReleaseSlices);

inline size_t tableIndex(DoorText t) { return static_cast<size_t>(t) - 1; }
inline size_t tableIndex(DoorSetting s) { return static_cast<size_t>(s) - 1; }

using DoorTexts = std::array<Text, kDoorTextCount>;
using DoorSettings = std::array<int16_t, kDoorSettingCount>;

}  // namespace wishlizt
