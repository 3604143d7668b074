// The caller's terminal as the door drives it: the link and the local
// console, the local screen's copy of what the caller sees, the character
// set at the link, and the status rows with the time limit they enforce.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform.h"
#include "run/run.h"
#include "term/charset_state.h"
#include "term/screen_state.h"

namespace wishlizt {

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

struct StatusState {
  bool localMode = true;  // no caller's line: the status row says so, a hang-up has none to drop
  int16_t textRows = 23;  // the rows below them are the status area

  // The caller's clock: elapsed is midnightAdjust + the count - startTicks.
  Ticks startTicks;  // the count at the start, as the sysop's time keys move it
  Ticks timeLimitTicks;
  Ticks midnightAdjust;
  bool timeWarned = false;
  int32_t pausedMinutes = 0;  // wide enough for any limit the clock holds

  // What the last status refresh acted on: the next with the same has
  // nothing to do. Anything that writes the status rows clears `valid`.
  struct StatusMark {
    Ticks ticksLeft;
    bool shown = false;
    bool running = false;
    bool valid = false;
  } statusMark;
};

struct Terminal {
  explicit Terminal(Platform p) : platform(p) {}

  Platform platform;
  SerialLink& link() { return *platform.link; }
  LocalConsole& console() { return *platform.console; }
  Clock& clock() { return *platform.clock; }
  Host& host() { return *platform.host; }

  DoorTexts texts{};
  DoorSettings settings{};
  Emulation emulation = Emulation::Ascii;
  LocalScreenEmulator screen;
  CharsetState charset;
  StatusState status;

  // What output does when the line is full: the door's wait for room, with
  // its guards (start-up sets it; none leaves the output held).
  std::function<void()> onLineFull;
};

inline Text& doorText(Terminal& term, DoorText t) { return term.texts[tableIndex(t)]; }
inline int16_t& doorSetting(Terminal& term, DoorSetting s) { return term.settings[tableIndex(s)]; }

// Whatever either side typed ahead is dropped.
inline void flushInput(Terminal& term) {
  term.link().purgeInput();
  dropInput(term.charset);
  while (!term.console().pollLocalKey().empty()) continue;
}

}  // namespace wishlizt
