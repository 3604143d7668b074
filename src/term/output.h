// Everything the door shows goes through here: to the link, then the local
// screen emulator (both in send.h), then the status refresh.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/send.h"
#include "term/terminal.h"

namespace wishlizt {

inline constexpr std::string_view kResetText = "\x1b[0m";
inline constexpr std::string_view kBrightText = "\x1b[1m";
inline constexpr std::string_view kEraseOne = "\b \b";

void sendText(Terminal& term, std::string_view text);
// The pieces sendPiecesQuiet sends, then the status refresh.
size_t sendPieces(Terminal& term, std::string_view text, size_t piece);
void sendLine(Terminal& term, std::string_view text);
void clearScreen(Terminal& term);
void setColor(Terminal& term, int16_t fg, int16_t bg);
Text colorCode(const Terminal& term, int16_t fg, int16_t bg);
void gotoXY(Terminal& term, int16_t row, int16_t col);
void sendNewLines(Terminal& term, int n);
// Backspace, blank, backspace, n times.
void eraseLeft(Terminal& term, int n);

// The colour the caller's screen is in, as the local screen has it.
inline uint8_t currentAttr(const Terminal& term) { return term.screen.currentAttr; }
// The next colour goes out in full, whatever was in force.
inline void forgetColor(Terminal& term) { term.screen.currentAttr = 0; }
struct CursorPos {
  int row = 1, col = 1;
};
// Where the next output lands, as the local screen has it.
inline CursorPos cursorAt(const Terminal& term) { return {term.screen.cursorRow, term.screen.cursorCol}; }
// The local screen's cursor alone, inside the window; the caller's stays.
// The emulator keeps its own, so the hardware cursor alone would leave the
// next output where the emulator last wrote.
void placeLocalCursor(Terminal& term, int row, int col);

// What the caller's text window showed, to be put back after something
// drew over it (a sysop chat): the local screen holds it.
struct WindowPicture {
  ScreenBuffer screen;
  CursorPos cursor;
  uint8_t attr = 0;
};
WindowPicture windowPicture(const Terminal& term);
// Clears the caller's screen and draws the picture's window again, in the
// caller's emulation and character set, leaving the cursor and colour as
// they were.
void redrawWindow(Terminal& term, const WindowPicture& picture);

}  // namespace wishlizt
