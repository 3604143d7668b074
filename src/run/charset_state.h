// The caller's character set at the link: a plain value the run holds and
// term/charset.h translates through. Everything above the link stays in
// code page 437.
#pragma once

#include <cstdint>
#include <string>

namespace wishlizt {

// Where the output translator is in the byte stream.
enum class OutSeq : uint8_t {
  Text,
  Esc,         // after ESC
  EscMore,     // ESC and intermediates, waiting for the final byte
  Csi,         // ESC [ and parameters
  MusicStart,  // ESC [ M: an F makes it music
  Music,       // music text, up to byte 14
};

// What the caller's terminal speaks at the link.
enum class LinkCharset : uint8_t {
  Cp437,  // every byte passes as it is
  Utf8,   // translated both ways
};

struct CharsetState {
  LinkCharset set = LinkCharset::Cp437;

  // Output.
  OutSeq seq = OutSeq::Text;
  // The parameters of the CSI so far: 0 none, 1 exactly "2", 2 anything else.
  uint8_t csiParams = 0;

  // Input: a UTF-8 character in progress.
  char32_t code = 0;
  uint8_t need = 0;     // continuation bytes still to come
  char32_t lowest = 0;  // the smallest code point its length may carry
  int16_t ready = -1;   // a decoded byte not yet read, -1 none

  // Bytes the caller sent while start-up asked the terminal, not yet read.
  std::string held;
  size_t heldAt = 0;
};

// What the caller typed ahead goes, in whatever state it was.
inline void dropInput(CharsetState& s) {
  s.need = 0;
  s.ready = -1;
  s.held.clear();
  s.heldAt = 0;
}

}  // namespace wishlizt
