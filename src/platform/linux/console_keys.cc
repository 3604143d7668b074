/*
 * Turns one batch of terminal keys into queued PC keys, in order, keeping nothing between calls. A
 * non-zero scan code wins over the byte. Otherwise ESC looks one key ahead for a chord, and other
 * bytes pass as text.
 */
#include "platform/linux/console_keys.h"

#include <array>

#include "platform/cp437.h"

namespace wishlizt {

namespace {

ConsoleKey plain(uint8_t byte) { return ConsoleKey{std::string(1, static_cast<char>(byte)), byte, false}; }

ConsoleKey extended(uint8_t scan, bool alt) {
  // Negated so it cannot be taken for a character: F1, scan 59, gives -59, while ';' gives 59.
  return ConsoleKey{std::string{'\0', static_cast<char>(scan)}, static_cast<int16_t>(-scan), alt};
}

}  // namespace

uint8_t altScanCode(uint8_t byte) {
  // The PC keyboard's letter rows, as scan codes for A to Z.
  static constexpr std::array<uint8_t, 26> kLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  if (byte == '-') return 130;
  if (byte == '=') return 131;
  return 0;
}

void decodeTerminalKeys(const std::vector<TerminalKey>& in, std::deque<ConsoleKey>& out) {
  for (size_t i = 0; i < in.size(); ++i) {
    const TerminalKey& k = in[i];
    if (k.scan != 0) {
      out.push_back(extended(k.scan, false));
      continue;
    }
    // ESC before an arrow or function key is queued as plain 27, and that key follows separately.
    if (k.byte == 27 && i + 1 < in.size() && in[i + 1].scan == 0) {
      if (const uint8_t alt = altScanCode(in[i + 1].byte); alt != 0) {
        out.push_back(extended(alt, true));
        ++i;
        continue;
      }
    }
    // NUL would read as the lead byte of an extended key, and as "no key".
    if (k.byte == 0) continue;
    // DEL, which many terminals send for Backspace, becomes 8.
    out.push_back(plain(k.byte == 127 ? 8 : k.byte));
  }
}

std::optional<uint8_t> unicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  // Bytes below 0x80 are not searched, so a control byte's glyph such as U+263A finds nothing.
  for (int b = 0x80; b <= 0xFF; ++b)
    if (cp437ToUnicode(static_cast<uint8_t>(b)) == c) return static_cast<uint8_t>(b);
  return std::nullopt;
}

}  // namespace wishlizt
