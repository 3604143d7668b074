// What the door and wishlizt-monitor say to each other over the monitor
// socket: framed messages, the local screen as changed cells, and keys.
// A message is its type byte, a 16-bit little-endian length and the payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/console_keys.h"
#include "platform/screen_buffer.h"

namespace wishlizt::monitor {

enum class MessageType : uint8_t {
  Role = 'R',    // door: 1 this watcher has the keys, 0 it only watches
  Frame = 'F',   // door: screen changes
  Notice = 'N',  // door: a line for the sysop
  Key = 'K',     // watcher: one local key
};

inline constexpr size_t kHeaderSize = 3;
inline constexpr size_t kMaxPayload = 8192;

struct Message {
  MessageType type = MessageType::Notice;
  std::string payload;
};

void appendMessage(std::string& out, MessageType type, std::string_view payload);

enum class Take { Whole, Incomplete, Malformed };
// Takes the first whole message off the front of `buffer`.
Take takeMessage(std::string& buffer, Message& out);
// Whether takeMessage would take something (a whole message, or bytes no
// message starts with) rather than wait for more.
bool messageReady(const std::string& buffer);

// The local screen and its cursor, as a watcher sees it.
struct ScreenState {
  ScreenBuffer cells{};
  int cursorRow = 1;
  int cursorCol = 1;
  bool cursorVisible = true;
  bool operator==(const ScreenState&) const = default;
};

// A frame payload taking `from` to `to`: the cursor, then runs of changed
// cells (row, column, count, then character and attribute each). Every cell
// goes when `from` is null. Empty when nothing changed.
std::string encodeFrame(const ScreenState* from, const ScreenState& to);
// False (and `screen` partly updated) when the payload is not a frame.
bool applyFrame(std::string_view payload, ScreenState& screen);

// A key: its flags (bit 0: an ALT chord) and its one or two bytes.
std::string encodeKey(const ConsoleKey& key);
// False for anything a keyboard could not have given.
bool decodeKey(std::string_view payload, ConsoleKey& key);

// The text of a row between two columns (1-based, inclusive), blanks at
// both ends trimmed.
std::string rowText(const ScreenState& screen, int row, int fromCol, int toCol);

}  // namespace wishlizt::monitor
