// Everything the door shows goes through here: to the link, then the local
// screen emulator (both in send.h), then the status refresh.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run.h"
#include "term/send.h"

namespace wishlizt {

inline constexpr std::string_view kResetText = "\x1b[0m";
inline constexpr std::string_view kBrightText = "\x1b[1m";
inline constexpr std::string_view kEraseOne = "\b \b";

void sendText(DoorRun& run, std::string_view text);
// The pieces sendPiecesQuiet sends, then the status refresh.
size_t sendPieces(DoorRun& run, std::string_view text, size_t piece);
void sendLine(DoorRun& run, std::string_view text);
void clearScreen(DoorRun& run);
void setColor(DoorRun& run, int16_t fg, int16_t bg);
Text colorCode(const DoorRun& run, int16_t fg, int16_t bg);
void gotoXY(DoorRun& run, int16_t row, int16_t col);
void sendNewLines(DoorRun& run, int n);
// Backspace, blank, backspace, n times.
void eraseLeft(DoorRun& run, int n);

}  // namespace wishlizt
