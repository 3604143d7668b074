// The one door-run state: what start-up reads and derives, the caller's
// clock, the local screen and the platform it runs on. Every layer reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/multitasker.h"
#include "platform/platform.h"
#include "run/text.h"
#include "term/screen_emulator.h"

namespace wishlizt {

// Thrown by the operations that end the door run; only doorStart catches it.
// Deliberately not a std::exception, so no other handler takes it.
struct DoorEnd {
  int status = 0;
};

struct CallerInfo {
  Text userName, baudText, comPort, minutesLeft, securityLevel, ansiFlag, location;
  // DOOR32.SYS only, as read: how the board hands the line over (0 local,
  // 1 serial, 2 telnet), the descriptor it left open for us; and the node,
  // which DOOR.SYS gives too.
  Text commType{}, commHandle{}, node{};
};

// 1 DORINFO, 2 DOOR.SYS, 3 INFO.BBS, 4 CALLINFO, 5 SF*.DAT, 6 CHAIN.TXT,
// 7 PCBOARD.SYS, 8 DOBBS.BAT, 9 DOOR32.SYS; -1 none.
using DropFileKind = int16_t;

inline constexpr int kDoorTextCount = 37;
inline constexpr int kDoorSettingCount = 20;

struct CallState {
  bool localMode = true;
  int16_t portNumber = 0;
  int16_t linkMode = -1;  // -1 local, 0 direct UART, 1 driver on the standard streams
  int16_t textRows = 23;
  int16_t inactivitySeconds = 120;
  int16_t hotKeysEnabled = 1;
  bool shadowScreen = false;
  bool monoDisplay = false;

  // The caller's clock, in BIOS ticks.
  int32_t startTicks = 0;
  int32_t timeLimitTicks = 0;
  int32_t midnightAdjust = 0;
  bool timeWarned = false;
  int16_t pausedMinutes = 0;

  // Inactivity countdown, in ticks div 18.
  int32_t idleStartSecond = 0;
  int32_t idleNowSecond = 0;

  bool shellActive = false;
};

enum class ChatTurn : uint8_t { None, Sysop, Caller };

struct DoorRun {
  explicit DoorRun(Platform p) : platform(p) {}

  Platform platform;
  SerialLink& link() { return *platform.link; }
  LocalConsole& console() { return *platform.console; }
  LowLevelServices& services() { return *platform.services; }

  std::string commandLine;  // the arguments joined by single blanks
  Text dropFilePath;        // upper-cased, as the kind tests see it
  DropFileKind dropFileKind = -1;
  CallerInfo caller;

  std::array<Text, kDoorTextCount> texts{};
  std::array<int16_t, kDoorSettingCount> settings{};
  int16_t emulation = 0;  // 0 ASCII, 1 ANSI, 2 AVATAR
  Multitasker multitasker;
  CallState call;
  LocalScreenEmulator screen;

  // Sysop chat.
  ChatTurn sysopTurn = ChatTurn::None;
  Text chatLine;

  // The two start-up handlers.
  bool errorTrapRegistered = false;
  void (*endNotice)(DoorRun&) = nullptr;
  bool endNoticeEnabled = false;
};

// doorTexts and doorSettings entries, numbered from 1.
inline Text& doorText(DoorRun& run, int n) { return run.texts[static_cast<size_t>(n - 1)]; }
inline int16_t& doorSetting(DoorRun& run, int n) { return run.settings[static_cast<size_t>(n - 1)]; }

}  // namespace wishlizt
