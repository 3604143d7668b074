// The bottom of every output: the caller's line and the local screen's copy,
// with no status refresh, so the status area can speak through it too.
#pragma once

#include <string_view>

#include "term/terminal.h"

namespace wishlizt {

inline constexpr std::string_view kCrLf = "\r\n";

// To the link and the local screen.
void sendTextQuiet(Terminal& term, std::string_view text);
// Pieces of text, `piece` bytes each, as sendTextQuiet sends them: several
// at one call only while nobody sees the local screen and no sysop key
// waits, so what a key or a guard finds after the call is what it would
// have found after each piece. Answers the bytes sent, at least a piece.
size_t sendPiecesQuiet(Terminal& term, std::string_view text, size_t piece);
// To the link only.
void sendRemote(Terminal& term, std::string_view text);
void beep(Terminal& term);
// Interprets the text on the local screen only, then places the cursor.
void showLocal(Terminal& term, std::string_view text);

}  // namespace wishlizt
