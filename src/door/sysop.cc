// The sysop's ALT keys: chat, shell, hang-up, end, and the caller's clock.
// They are read from the node's own keyboard only, inside checkGuards.
#include "door/sysop.h"

#include <algorithm>

#include "door/guards.h"
#include "term/charset.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

// readScanKey values: minus the scan code of the ALT chord.
constexpr int16_t kAltC = -46;
constexpr int16_t kAltH = -35;
constexpr int16_t kAltJ = -36;
constexpr int16_t kAltR = -19;
constexpr int16_t kAltX = -45;
constexpr int16_t kAltMinus = -130;
constexpr int16_t kAltEquals = -131;

// A sysop who presses a time key means a minute: the 60 ticks of old were
// 3.3 seconds, which nobody could see on the clock.
constexpr Ticks kClockStep = minutes(1);
constexpr size_t kChatWidth = 80;
constexpr char kCr = '\r';
constexpr char kBs = '\b';
constexpr char kDel = '\x7f';  // Backspace on most terminals
constexpr char kEsc = '\x1b';

// Whoever sits at a local-mode screen of a drop-file run may be the caller
// (boards write local markers, and so does a damaged drop file), so the
// shell, which reaches the machine, is the sysop's own local run's alone,
// or a run the sysop started with --sysop-shell.
bool shellAllowed(Session& run) { return run.dropFilePath.empty() || run.options.sysopShell; }

bool exitKeysAllowed(Terminal& term) { return doorSetting(term, DoorSetting::ExitKeys) == 1; }
bool timeKeysAllowed(Terminal& term) {
  return doorSetting(term, DoorSetting::TimeKeys) == 1 && doorSetting(term, DoorSetting::ClockRunning) != 0;
}

// The line reached the screen's width: the unfinished word moves down.
void wrapChatLine(Session& run, const Text& key) {
  Text& line = run.chatLine;
  const size_t blank = line.rfind(' ', kChatWidth - 1);
  if (blank == Text::npos) {
    line.clear();
    sendText(run, key);
    return;
  }
  const int q = static_cast<int>(blank) + 1;  // 1-based
  if (q < 79) eraseLeft(run, 79 - q);
  sendNewLines(run, 1);
  line = line.substr(blank + 1);
  sendText(run, line);
}

// One key of the chat, from whichever side typed it.
// Returns false when the sysop ended the chat.
bool chatKey(Session& run, const Text& key) {
  const char k = key.empty() ? '\0' : key[0];
  if (k == kCr) {
    run.chatLine.clear();
    sendNewLines(run, 1);
  } else if (k == kBs || k == kDel) {
    if (!run.chatLine.empty()) {
      run.chatLine.pop_back();
      eraseLeft(run, 1);
    }
  } else if (k == kEsc) {
    // Only the sysop's ESC ends it.
    if (run.sysopTurn == ChatTurn::Sysop) return false;
  } else {
    run.chatLine += key;
    if (run.chatLine.size() >= kChatWidth) {
      wrapChatLine(run, key);
    } else {
      // With no key this sends nothing but still runs the status refresh.
      sendText(run, key);
    }
  }
  return true;
}

}  // namespace

void sysopKey(Session& run, int16_t scanKey) {
  switch (scanKey) {
    case kAltC:
      resetIdleTimer(run);
      if (doorSetting(run, DoorSetting::ChatActive) == 0) sysopChat(run);
      break;
    case kAltH: endDoor(EndReason::SysopHangUp);
    case kAltJ:
      if (shellAllowed(run)) dosShell(run);
      break;
    case kAltR:
    case kAltX:
      if (exitKeysAllowed(run)) endDoor(EndReason::SysopExit);
      break;
    case kAltMinus:
      if (timeKeysAllowed(run)) {
        run.call.idleStartSecond = secondCount(run);
        run.term.status.startTicks -= kClockStep;
        refreshStatus(run, 0);  // the new minutes at once, and the end if none are left
      }
      break;
    case kAltEquals:
      if (timeKeysAllowed(run)) {
        resetIdleTimer(run);
        run.term.status.startTicks += kClockStep;
        refreshStatus(run, 0);
      }
      break;
    default: break;  // any other key is dropped
  }
}

void sysopChat(Session& run) {
  const WindowPicture before = windowPicture(run);
  pauseClock(run);
  doorSetting(run, DoorSetting::ChatActive) = 1;
  run.sysopTurn = ChatTurn::None;
  sendLine(run, doorText(run, DoorText::ChatStart));
  showLocal(run, doorText(run, DoorText::ChatHint));
  sendLine(run, doorText(run, DoorText::ChatGreeting));
  flushInput(run);
  run.chatLine.clear();

  for (;;) {
    checkGuards(run);
    Text remote;
    if (callerByteWaiting(run) == 1) remote = Text(1, static_cast<char>(readCallerByte(run)));
    // While ALT is held the local key stays queued for checkGuards.
    Text local;
    if (!run.console().altHeld()) local = run.console().pollLocalKey();
    if (!local.empty()) {
      // A byte received in the same pass is dropped.
      if (run.sysopTurn != ChatTurn::Sysop) {
        sendText(run, doorText(run, DoorText::SysopTurn));
        run.sysopTurn = ChatTurn::Sysop;
      }
    } else if (!remote.empty()) {
      local = remote;
      if (run.sysopTurn != ChatTurn::Caller) {
        sendText(run, doorText(run, DoorText::CallerTurn));
        run.sysopTurn = ChatTurn::Caller;
      }
    }
    if (local.size() == 2) continue;
    if (!chatKey(run, local)) break;
    // An idle pass hands the processor back, as the idle wait does.
    if (local.empty()) releaseUntil(run, clockWakeTick(run));
  }

  sendLine(run, doorText(run, DoorText::ChatEnd));
  // The caller goes on where the chat found them.
  redrawWindow(run, before);
  doorSetting(run, DoorSetting::ChatOrShellDone) = 1;
  doorSetting(run, DoorSetting::ChatActive) = 0;
  resumeClock(run);
  resetIdleTimer(run);
}

void dosShell(Session& run) {
  LocalConsole& console = run.console();
  run.call.shellActive = true;
  sendLine(run, Text(kCrLf) + doorText(run, DoorText::ShellNotice));
  console.clearLocal();
  placeLocalCursor(run, 1, 1);
  showLocal(run, Text(kCrLf) + doorText(run, DoorText::ShellHint));
  console.placeCursor(doorSetting(run, DoorSetting::ShellCursorRow), 1);
  run.link().flush();  // the caller reads the notice while the sysop is away
  console.runShell();
  doorSetting(run, DoorSetting::ChatOrShellDone) = 1;
  refreshStatus(run, 1);
  refreshStatus(run, 0);
  placeLocalCursor(run, 1, 1);
  sendLine(run, Text(kCrLf) + doorText(run, DoorText::ShellReturn) + Text(kCrLf));
  run.call.shellActive = false;
}

}  // namespace wishlizt
