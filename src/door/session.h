// One door run as the door above its terminal sees it: the terminal, who
// called and how (the drop file), the call's own state, the options, the
// sysop's chat and the start-up handlers.
#pragma once

#include <cstdint>
#include <string>

#include "door/command_options.h"
#include "door/session.h"
#include "platform/platform.h"
#include "term/terminal.h"

namespace wishlizt {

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

struct CallState {
  int16_t portNumber = 0;
  LinkMode linkMode = LinkMode::Local;
  int16_t inactivitySeconds = 120;
  int16_t hotKeysEnabled = 1;
  bool shadowScreen = false;

  // Inactivity countdown, in ticks div 18.
  int32_t idleStartSecond = 0;
  int32_t idleNowSecond = 0;
  bool idleWarned = false;  // this countdown has given its warning

  // A wait for room on the line is running (its output does not wait again).
  bool waitingForRoom = false;
  // The end has begun: output waits for no room and runs no guards.
  bool ending = false;

  bool shellActive = false;
};

enum class ChatTurn : uint8_t { None, Sysop, Caller };

struct Session {
  explicit Session(Platform p) : term(p) {}
  // The terminal's hooks point back at this session.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Terminal term;
  // A session goes wherever its terminal is asked for.
  operator Terminal&() { return term; }
  operator const Terminal&() const { return term; }
  SerialLink& link() { return term.link(); }
  LocalConsole& console() { return term.console(); }
  Clock& clock() { return term.clock(); }
  Host& host() { return term.host(); }

  CommandOptions options;
  std::string commandLine;  // the arguments after the options, joined by single blanks
  Text dropFilePath;        // upper-cased, as the kind tests see it
  DropFileKind dropFileKind = DropFileKind::None;
  CallerInfo caller;

  MultitaskerCode multitasker = 0;  // the host, as start-up found it
  CallState call;

  // Sysop chat.
  ChatTurn sysopTurn = ChatTurn::None;
  Text chatLine;

  // The two start-up handlers.
  bool errorTrapRegistered = false;
  void (*endNotice)(Session&) = nullptr;
  bool endNoticeEnabled = false;
};

// The node as the drop file names it, else as --node does.
inline const std::string& nodeName(const Session& run) {
  return run.caller.node.empty() ? run.options.node : run.caller.node;
}

}  // namespace wishlizt
