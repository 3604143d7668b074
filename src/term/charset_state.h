// The caller's character set at the link: a plain value the terminal holds and
// term/charset.h translates through. Everything above the link stays in
// code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ticks.h"

namespace wishlizt {

// Where the output translator is in the byte stream. It reads sequences as
// the local screen's emulator does, so the caller's terminal and the local
// screen agree on where each one ends.
enum class OutSeq : uint8_t {
  Plain,       // characters and control bytes
  Esc,         // after ESC
  EscMore,     // ESC and intermediates, waiting for the final byte
  CsiEntry,    // ESC [: a private marker, or the first parameter
  CsiParams,   // ESC [ and parameters, held until the final byte
  CsiPrivate,  // ESC [ ? and the rest, held until the final byte
  MusicStart,  // ESC [ M: an F makes it music
  Music,       // music text, up to byte 14
};

// What the caller's terminal speaks at the link.
enum class LinkCharset : uint8_t {
  Cp437,  // every byte passes as it is
  Utf8,   // translated both ways
};

// A sequence's numbers as the local screen's emulator counts them: a
// number too long ends its sequence there, and after ten the count stops.
struct SequenceNumbers {
  int accumulator = 0;
  bool digitSeen = false;
  int count = 0;
};

// The output translator's place in the stream: a plain value, so a send
// the line did not take can be translated again from where it began.
struct CharsetOutput {
  OutSeq seq = OutSeq::Plain;
  // The sequence in progress, from its ESC: it goes out whole at its final
  // byte, or not at all when a byte breaks it.
  std::string sequence;
  bool sequenceTooLong = false;  // dropped at its end
  SequenceNumbers numbers;
  // The terminal's colours have been set: until then its own default
  // colours are in force.
  bool coloursSet = false;
};

struct CharsetState {
  LinkCharset set = LinkCharset::Cp437;

  CharsetOutput out;
  // What a send translated (a buffer kept at its largest, so not filled
  // afresh each time), and where each of its pieces ends in it.
  std::string translatedBytes;
  std::vector<size_t> pieceEnds;

  // Input: a UTF-8 character in progress, its bytes so far.
  std::string partial;
  uint8_t need = 0;                         // continuation bytes still to come
  uint8_t nextLow = 0x80, nextHigh = 0xBF;  // the range the next one must be in
  TickCount partialTick;                    // when its lead byte came
  // A character and the marks that follow it, not yet mapped: a mark that
  // comes next is composed with it.
  std::u32string cluster;
  // Code page 437 bytes decoded and not yet read.
  std::string keys;
  size_t keysAt = 0;

  // Bytes the caller sent while start-up asked the terminal, not yet read.
  std::string held;
  size_t heldAt = 0;
};

// What the caller typed ahead goes, in whatever state it was.
inline void dropInput(CharsetState& s) {
  s.partial.clear();
  s.need = 0;
  s.cluster.clear();
  s.keys.clear();
  s.keysAt = 0;
  s.held.clear();
  s.heldAt = 0;
}

}  // namespace wishlizt
