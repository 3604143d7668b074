#include "term/output.h"

namespace wishlizt {

void sendText(DoorRun&, std::string_view) {}
void sendLine(DoorRun&, std::string_view) {}
void sendTextQuiet(DoorRun&, std::string_view) {}
void sendRemote(DoorRun&, std::string_view) {}
void beep(DoorRun&) {}
void clearScreen(DoorRun&) {}
void setColor(DoorRun&, int16_t, int16_t) {}
Text colorCode(const DoorRun&, int16_t, int16_t) { return {}; }
void gotoXY(DoorRun&, int16_t, int16_t) {}
Text numberText(int32_t n) { return std::to_string(n); }
void showLocal(DoorRun&, std::string_view) {}

}  // namespace wishlizt
