// A door run on the fake platform, set up as start-up leaves it (tables,
// clock, local screen, link open) but without any output, so a test starts
// from a known state and sees only the bytes its own steps send.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "door/defaults.h"
#include "door/guards.h"
#include "door/session.h"
#include "door/startup.h"
#include "support/fake_platform.h"
#include "term/screen_emulator.h"

namespace wishlizt::testing {

// Runs f as the door would: an end it raises runs through to its exit
// status (the notice, the hang-up, exitDoor); -1 when f returned.
template <typename F>
int endStatus(Session& run, F&& f) {
  try {
    f();
  } catch (const DoorEnd& end) {
    return finishEnd(run, end);
  }
  return -1;
}

// Start-up for run.caller with the library's texts and `settings`, as the
// door's own start calls it.
inline void initForCaller(Session& run, const DoorSettings& settings = defaultDoorSettings()) {
  int16_t linkSelect = 0, irq = 0;
  initDoor(run, defaultDoorTexts(run.caller), settings, linkSelect, 2, irq);
}

struct DoorOptions {
  int16_t emulation = 1;  // 0 ASCII, 1 ANSI, 2 AVATAR
  bool local = false;
  std::string minutes = "20";
  std::string userName = "Test Caller";
  std::string securityLevel = "10";
};

struct TestDoor {
  explicit TestDoor(const DoorOptions& options = {}) {
    CallerInfo& c = run.caller;
    c.userName = options.userName;
    c.baudText = options.local ? "0 BAUD,N,8,1" : "2400 Baud";
    c.comPort = options.local ? "0" : "1";
    c.minutesLeft = options.minutes;
    c.securityLevel = options.securityLevel;
    c.ansiFlag = std::to_string(options.emulation);
    run.term.texts = defaultDoorTexts(c);
    run.term.settings = defaultDoorSettings();
    run.term.emulation = emulationOf(options.emulation);
    run.term.status.localMode = options.local;
    run.call.portNumber = options.local ? 0 : 1;
    run.call.linkMode = options.local ? LinkMode::Local : LinkMode::Driver;
    run.term.status.textRows = 23;
    run.call.inactivitySeconds = 120;
    fake.link.active = !options.local;
    initLocalScreen(run.term.screen, 23);
    run.term.status.startTicks = fake.clock.ticks.sinceMidnight();
    run.term.status.timeLimitTicks =
        std::clamp(minutes(parseNumber(options.minutes)) - seconds(1), Ticks{INT32_MIN}, Ticks{INT32_MAX});
    run.term.onLineFull = [this] { waitForRoom(run); };
  }

  FakePlatform fake;
  Session run{fake.platform()};
};

}  // namespace wishlizt::testing
