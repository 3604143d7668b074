// The sysop's keys as a terminal sends them, turned into PC keys: ordinary
// bytes, NUL + scan code for cursor and function keys, ESC + key as ALT.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wishlizt {

// One key as the terminal library hands it over: a byte of text (code page
// 437), or a key it recognised by its sequence, given as a PC scan code.
struct TerminalKey {
  uint8_t byte = 0;
  uint8_t scan = 0;  // non-zero for cursor and function keys
};

// A local key as the BIOS would give it.
struct ConsoleKey {
  std::string key;   // one byte, or NUL + scan code
  int16_t scan = 0;  // readScanKey's value: the character, or -scan
  bool alt = false;  // an ALT chord (the terminal sent ESC first)
  bool operator==(const ConsoleKey&) const = default;
};

// The scan code of ALT with this key, 0 when it has none.
uint8_t altScanCode(uint8_t byte);

// Decodes keys that were read together. ESC followed by a key with an ALT
// chord is that chord; an ESC at the end of the run stood alone.
void decodeTerminalKeys(const std::vector<TerminalKey>& in, std::deque<ConsoleKey>& out);

// The code page 437 byte that shows this character, if any.
std::optional<uint8_t> unicodeToCp437(char32_t c);

}  // namespace wishlizt
