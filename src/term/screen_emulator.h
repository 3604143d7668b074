// Interprets the byte stream the caller receives (ANSI sequences and AVATAR
// commands) into the local ScreenBuffer, inside a text window that leaves the
// status rows alone. A plain value: state carries over between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace wishlizt {

enum class SeqState : uint8_t { Normal, AfterEsc, InSequence };
enum class AvatarState : uint8_t { Off, CommandByte, Collect };

struct LocalScreenEmulator {
  // Window, inclusive, 1-based.
  int left = 1, top = 1, right = 80, bottom = 23;
  int cursorCol = 1, cursorRow = 1;
  int savedCol = 1, savedRow = 1;
  uint8_t currentAttr = 7;
  bool insertMode = false;
  bool mono = false;
  bool avatarOn = true;  // doorSettings entry 19

  SeqState seq = SeqState::Normal;
  // ANSI parameters.
  int accumulator = 0;
  bool digitSeen = false;
  int paramCount = 0;
  std::array<int, 11> params{};
  // Music: 0 off, 1 after "M", 2 collecting.
  int music = 0;
  // AVATAR collection.
  AvatarState avatar = AvatarState::Off;
  int wanted = 0;
  int pending = 0;
  std::string collected;
  std::string pattern;
  int replayDepth = 0;
};

// Sets the window (falls back to the whole screen when the request is not a
// valid window), attribute 7, cursor and saved cursor at the top left.
void initLocalScreen(LocalScreenEmulator& emu, int textRows);
// Interprets every byte; never writes outside the window.
void interpret(LocalScreenEmulator& emu, ScreenBuffer& screen, std::string_view bytes);
// Blanks the window in currentAttr; cursor to the window's top left.
void clearWindow(LocalScreenEmulator& emu, ScreenBuffer& screen);

}  // namespace wishlizt
