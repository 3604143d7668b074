#include "door/startup.h"

namespace wishlizt {

int doorStart(Platform, const std::vector<std::string>&) { return 0; }
void initDoor(DoorRun&, const std::array<Text, kDoorTextCount>&, const std::array<int16_t, kDoorSettingCount>&,
              int16_t&, int16_t, int16_t&) {}
void setDoorText(DoorRun& run, int index, std::string_view text) { doorText(run, index) = Text(text); }
void exitDoor(DoorRun&) { throw DoorEnd{0}; }
int32_t parseNumber(std::string_view) { return 0; }
std::array<Text, kDoorTextCount> boardDoorTexts(const CallerInfo&) { return {}; }
std::array<int16_t, kDoorSettingCount> boardDoorSettings() { return {}; }
Text emulationLabel(std::string_view) { return {}; }
Text multitaskerLabel(int16_t) { return {}; }
void layOver(Text&, std::string_view, int) {}
void endNotice(DoorRun&) {}

}  // namespace wishlizt
