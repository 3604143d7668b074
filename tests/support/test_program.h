// A door on the library's own tables for the library's tests: the least a
// program can do, asking for Enter and ending, so a whole run shows only
// what the library itself does.
#pragma once

#include <string_view>

#include "door/startup.h"
#include "input/keys.h"
#include "term/output.h"

namespace wishlizt::testing {

inline constexpr std::string_view kTestDoorEnd = "TEST DOOR ended";

inline void testDoorEndNotice(Session& run) {
  run.console().clearLocal();
  run.console().writeText(kTestDoorEnd, 1, 1, 7);
  run.console().placeCursor(2, 1);
}

[[noreturn]] inline void testDoorMain(Session& run) {
  clearScreen(run);
  sendLine(run, "Press [Enter] to end.");
  while (getKey(run) != "\r") {}
  clearScreen(run);
  exitDoor(run);
}

inline DoorProgram testProgram() {
  return DoorProgram{.identity = {"testdoor", "testdoor", ".testdoor"},
                     .description = "A door for the library's tests.",
                     .version = "0.1",
                     .endNotice = &testDoorEndNotice,
                     .main = &testDoorMain};
}

}  // namespace wishlizt::testing
