// Screen files sent to the caller in small pieces, with pause and stop keys.
#pragma once

#include <cstddef>
#include <string_view>

#include "door/session.h"

namespace wishlizt {

// The file's bytes go out as they are, up to its SAUCE record if it ends in
// one.
void showFile(Session& run, std::string_view name);
void reportMissingFile(Terminal& term);

// Art made since the mid-1990s ends in a SAUCE record: a description for
// art tools, never meant to be drawn. Given a file's last bytes (at least
// kSauceTail of them, or the whole file), the number at their end that
// belong to it: the 128-byte record, when they begin "SAUCE00", the comment
// block it counts when there is one before it, and the byte 26 that ends
// the screen before them. 0 when the file ends in no record: a byte 26 in
// art is a glyph like any other.
size_t sauceLength(std::string_view tail);
inline constexpr size_t kSauceRecord = 128;
inline constexpr size_t kSauceTail = 1 + 5 + 255 * 64 + kSauceRecord;

}  // namespace wishlizt
