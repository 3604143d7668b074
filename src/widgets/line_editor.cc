#include "widgets/line_editor.h"

namespace wishlizt {

void lineInput(DoorRun&, std::string_view, Text& result, int16_t, int16_t, int16_t) { result.clear(); }
void sendNewLines(DoorRun&, int) {}
void eraseLeft(DoorRun&, int) {}
std::vector<Text> splitFields(std::string_view, char, int) { return {}; }

}  // namespace wishlizt
