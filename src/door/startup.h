// Start-up, the library's configuration tables, and the ends of a door run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/check.h"
#include "door/defaults.h"
#include "door/session.h"
#include "platform/identity.h"

namespace wishlizt {

// What the program on top of the library hands it at start-up: its two
// tables (the texts built for the caller; the library's own unless it
// changes them), its end hook and its main flow, which never returns.
struct DoorProgram {
  ProgramIdentity identity;      // what the platform is built with, too
  std::string_view description;  // one sentence that opens --help
  std::string_view version;
  DoorTexts (*texts)(const CallerInfo& caller) = &defaultDoorTexts;
  DoorSettings settings = defaultDoorSettings();
  void (*endNotice)(Session& run) = nullptr;
  void (*main)(Session& run) = nullptr;
  // The program's own findings for --check, before the library's.
  CheckFindings (*check)() = nullptr;
};

// The whole door run; returns the exit status for main.
int doorStart(Platform platform, const std::vector<std::string>& args, const DoorProgram& program);

// linkSelect and flowControl are numbered as a DOS board numbers them
// (door/dos_numbers.h); irqLine is left as given, the kernel owning it.
void initDoor(Session& run, const std::array<Text, kDoorTextCount>& texts,
              const std::array<int16_t, kDoorSettingCount>& settings, int16_t& linkSelect, int16_t flowControl,
              int16_t& irqLine);
void setDoorText(Terminal& term, DoorText entry, std::string_view text);
[[noreturn]] void exitDoor(Session& run);
// Runs what the end needs (its notice, the hang-up where its reason calls
// for one, exitDoor) and returns the exit status.
int finishEnd(Session& run, DoorEnd end);

Text emulationLabel(std::string_view ansiFlag);
Text multitaskerLabel(int16_t code);
// Lays a label over the text from a 1-based column, keeping its length.
void layOver(Text& text, std::string_view label, int column);

}  // namespace wishlizt
