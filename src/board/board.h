// The request board: screens, menu, and the way out.
#pragma once

#include <string_view>

#include "door/session.h"
#include "door/startup.h"
#include "platform/identity.h"

namespace wishlizt {

inline constexpr std::string_view kBoardTitle = " ZYNTH WISHLIZT 1.11";
// The name the sysop types, the system log's tag, and the monitor folder
// wishlizt-monitor looks in.
inline constexpr ProgramIdentity kBoardIdentity{"wishlizt", "wishlizt", ".wishlizt"};
inline constexpr std::string_view kPressEnter = "Press [Enter] to continue.";

// The board as the library runs it: its tables, end notice and main flow.
DoorProgram boardProgram();
// The library's tables with the board's own entries.
DoorTexts boardDoorTexts(const CallerInfo& caller);
DoorSettings boardDoorSettings();
// The local line "ZYNTH WISHLIZT 1.11 Terminated" at the end of every run.
void boardEndNotice(Session& run);

[[noreturn]] void runBoard(Session& run);
// The request screen, the list over it and the menu; returns only after a
// nuke, when the screen is to be shown again.
void showRequestScreen(Session& run);
void waitForEnter(Session& run);
[[noreturn]] void endRun(Session& run);
// The message, the Enter prompt, the wait, the end.
[[noreturn]] void reportMissingAndEnd(Session& run, std::string_view message);

}  // namespace wishlizt
