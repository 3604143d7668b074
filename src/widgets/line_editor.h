// Prompted one-line entry, and the small text operations other parts share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/run.h"

namespace wishlizt {

void lineInput(DoorRun& run, std::string_view prompt, Text& result, int16_t fg, int16_t bg, int16_t maxLen);
void sendNewLines(DoorRun& run, int n);
void eraseLeft(DoorRun& run, int n);
std::vector<Text> splitFields(std::string_view text, char separator, int maxItems);

}  // namespace wishlizt
