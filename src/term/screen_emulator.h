// Interprets the byte stream the caller receives (ANSI sequences and AVATAR
// commands) into the local ScreenBuffer, inside a text window that leaves the
// status rows alone. A plain value: state carries over between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/screen_buffer.h"
#include "term/screen_state.h"

namespace wishlizt {

// The PC's 16 colours as 0xRRGGBB, by colour number.
inline constexpr std::array<uint32_t, 16> kPcColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// ANSI colour n is PC colour kAnsiPcColourMap[n], and the other way round:
// the two orders differ by red and blue swapped.
inline constexpr std::array<uint8_t, 8> kAnsiPcColourMap = {0, 4, 2, 6, 1, 5, 3, 7};

// Sets the window (falls back to the whole screen when the request is not a
// valid window), attribute 7, cursor and saved cursor at the top left. Keeps
// `avatarOn` and `avatarCaller`, which start-up sets after this call.
void initLocalScreen(LocalScreenEmulator& emu, int textRows);
// Interprets every byte; never writes outside the window.
void interpret(LocalScreenEmulator& emu, ScreenBuffer& screen, std::string_view bytes);
// Blanks the window in the colours the local screen draws in; cursor to the
// window's top left.
void clearWindow(LocalScreenEmulator& emu, ScreenBuffer& screen);

}  // namespace wishlizt
