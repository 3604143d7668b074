// The door's text operations, shared by every layer. Texts are code page
// 437 bytes and only a-z and A-Z ever change case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wishlizt {

// Code page 437 bytes, passed through unchanged.
using Text = std::string;

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
Text upperCased(std::string_view text);
bool sameIgnoringCase(std::string_view a, std::string_view b);

// Leading blanks, an optional minus and digits, or "&H" and hex digits;
// stops at the first other byte and saturates rather than wrap.
int32_t parseNumber(std::string_view text);
Text numberText(int32_t n);

// At most maxItems fields; what follows the last separator is a field too.
std::vector<Text> splitFields(std::string_view text, char separator, int maxItems);
// Lines ended by CR LF, a bare CR or a bare LF; a last line without an end
// still counts. The board's own files are edited by hand on any system, so
// every ending is taken; drop files keep their own reader, see drop_file.cc.
std::vector<Text> splitLines(std::string_view bytes);
Text trimRight(std::string_view text);
// First letter of each word upper case, the rest lower.
Text properName(std::string_view text);

}  // namespace wishlizt
