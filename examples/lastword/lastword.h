// The last word: a door of one screen on the door library alone. It shows
// LASTWORD.ANS, then the word the last caller left in LASTWORD.DAT, asks
// the caller for theirs and keeps it there for the next one. To try it,
// copy the two sample files of this folder to an empty one and start
// build/examples/lastword there (no drop file: local mode).
#pragma once

#include <string_view>

#include "door/startup.h"

namespace lastword {

inline constexpr std::string_view kScreenFile = "LASTWORD.ANS";
// Two lines: who left the word, and the word.
inline constexpr std::string_view kWordFile = "LASTWORD.DAT";
inline constexpr int16_t kLongestWord = 60;

wishlizt::DoorProgram program();

}  // namespace lastword
