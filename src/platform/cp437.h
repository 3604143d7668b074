// Code page 437 as the screen shows it: every byte, control bytes included,
// has a glyph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wishlizt {

char32_t cp437ToUnicode(uint8_t byte);
// The glyph of the byte as UTF-8.
std::string cp437ToUtf8(uint8_t byte);
void appendCp437AsUtf8(uint8_t byte, std::string& out);
// The same as a view of a table of them all, valid for the whole run.
std::string_view cp437Utf8(uint8_t byte);
// The byte that shows `u`, -1 when code page 437 has no such glyph.
int cp437FromUnicode(char32_t u);

}  // namespace wishlizt
