// The bottom of every output: the caller's line and the local screen's copy,
// with no status refresh, so the status area can speak through it too.
#pragma once

#include <string_view>

#include "run/run.h"

namespace wishlizt {

inline constexpr std::string_view kCrLf = "\r\n";

// To the link and the local screen.
void sendTextQuiet(DoorRun& run, std::string_view text);
// To the link only.
void sendRemote(DoorRun& run, std::string_view text);
void beep(DoorRun& run);
// Interprets the text on the local screen only, then places the cursor.
void showLocal(DoorRun& run, std::string_view text);

}  // namespace wishlizt
