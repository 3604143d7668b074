// Prompted one-line entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session.h"

namespace wishlizt {

void lineInput(Session& run, std::string_view prompt, Text& result, int16_t fg, int16_t bg, int16_t maxLen);

}  // namespace wishlizt
