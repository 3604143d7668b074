// The one door-run state: what start-up reads and derives, the caller's
// clock, the local screen and the platform it runs on. Every layer reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run/charset_state.h"
#include "run/command_options.h"
#include "run/screen_state.h"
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

struct CallerInfo {
  Text userName, baudText, comPort, minutesLeft, securityLevel, ansiFlag, location;
  // DOOR32.SYS only, as read: how the board hands the line over (0 local,
  // 1 serial, 2 telnet), the descriptor it left open for us; and the node,
  // which DOOR.SYS gives too.
  Text commType{}, commHandle{}, node{};
};

// Numbered as the boards' families always were; the highest match wins.
enum class DropFileKind : int8_t {
  None = -1,
  Dorinfo = 1,
  DoorSys = 2,
  InfoBbs = 3,
  Callinfo = 4,
  SfDat = 5,
  ChainTxt = 6,
  PcBoard = 7,
  Dobbs = 8,
  Door32 = 9,
};
// A new kind goes after the last, and this follows it.
inline constexpr size_t kDropFileKindCount = static_cast<size_t>(DropFileKind::Door32);

enum class LinkMode : int8_t {
  Local = -1,
  Uart = 0,    // the port driven directly
  Driver = 1,  // a driver holds the line: on Linux, the caller is on the standard streams
};

// Fixed for the run, from the numeric graphics flag.
enum class Emulation : int8_t {
  Unknown = -1,  // a negative flag: plain text, yet the colour reset still goes out at the end
  Ascii = 0,
  Ansi = 1,
  Avatar = 2,  // and every flag above it
};
inline Emulation emulationOf(int16_t flag) {
  return flag >= 2 ? Emulation::Avatar : flag < 0 ? Emulation::Unknown : static_cast<Emulation>(flag);
}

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

struct CallState {
  bool localMode = true;
  int16_t portNumber = 0;
  LinkMode linkMode = LinkMode::Local;
  int16_t textRows = 23;
  int16_t inactivitySeconds = 120;
  int16_t hotKeysEnabled = 1;
  bool shadowScreen = false;

  // The caller's clock: elapsed is midnightAdjust + the count - startTicks.
  Ticks startTicks;  // the count at the start, as the sysop's time keys move it
  Ticks timeLimitTicks;
  Ticks midnightAdjust;
  bool timeWarned = false;
  int32_t pausedMinutes = 0;  // wide enough for any limit the clock holds

  // Inactivity countdown, in ticks div 18.
  int32_t idleStartSecond = 0;
  int32_t idleNowSecond = 0;
  bool idleWarned = false;  // this countdown has given its warning

  // What the last status refresh acted on: the next with the same has
  // nothing to do. Anything that writes the status rows clears `valid`.
  struct StatusMark {
    Ticks ticksLeft;
    bool shown = false;
    bool running = false;
    bool valid = false;
  } statusMark;

  // A wait for room on the line is running (its output does not wait again).
  bool waitingForRoom = false;
  // The end has begun: output waits for no room and runs no guards.
  bool ending = false;

  bool shellActive = false;
};

enum class ChatTurn : uint8_t { None, Sysop, Caller };

struct DoorRun {
  explicit DoorRun(Platform p) : platform(p) {}

  Platform platform;
  SerialLink& link() { return *platform.link; }
  LocalConsole& console() { return *platform.console; }
  Clock& clock() { return *platform.clock; }
  Host& host() { return *platform.host; }

  CommandOptions options;
  std::string commandLine;  // the arguments after the options, joined by single blanks
  Text dropFilePath;        // upper-cased, as the kind tests see it
  DropFileKind dropFileKind = DropFileKind::None;
  CallerInfo caller;

  std::array<Text, kDoorTextCount> texts{};
  std::array<int16_t, kDoorSettingCount> settings{};
  Emulation emulation = Emulation::Ascii;
  MultitaskerCode multitasker = 0;  // the host, as start-up found it
  CallState call;
  LocalScreenEmulator screen;
  CharsetState callerCharset;

  // Sysop chat.
  ChatTurn sysopTurn = ChatTurn::None;
  Text chatLine;

  // The two start-up handlers.
  bool errorTrapRegistered = false;
  void (*endNotice)(DoorRun&) = nullptr;
  bool endNoticeEnabled = false;
  // What output does when the line is full: the door's wait for room, with
  // its guards (start-up sets it; none leaves the output held).
  void (*onLineFull)(DoorRun&) = nullptr;
};

// The node as the drop file names it, else as --node does.
inline const std::string& nodeName(const DoorRun& run) {
  return run.caller.node.empty() ? run.options.node : run.caller.node;
}

// Whatever either side typed ahead is dropped.
inline void flushInput(DoorRun& run) {
  run.link().purgeInput();
  dropInput(run.callerCharset);
  while (!run.console().pollLocalKey().empty()) continue;
}

inline size_t tableIndex(DoorText t) { return static_cast<size_t>(t) - 1; }
inline size_t tableIndex(DoorSetting s) { return static_cast<size_t>(s) - 1; }
inline Text& doorText(DoorRun& run, DoorText t) { return run.texts[tableIndex(t)]; }
inline int16_t& doorSetting(DoorRun& run, DoorSetting s) { return run.settings[tableIndex(s)]; }

}  // namespace wishlizt
