#include "term/charset.h"

#include "platform/cp437.h"

namespace wishlizt {

namespace {

constexpr char kEsc = '\x1b';
constexpr uint8_t kMusicEnd = 14;
// xterm-class terminals leave the cursor where it was on a clear; every
// screen the door draws expects it top left, as ANSI.SYS put it.
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";

bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// In text: the controls a terminal acts on pass, the rest are glyphs.
void textByte(CharsetState& s, uint8_t b, std::string& out) {
  switch (b) {
    case 0: return;  // padding, and a UTF-8 terminal shows nothing for it either
    case '\a':
    case '\b':
    case '\t':
    case '\n':
    case '\r': out.push_back(static_cast<char>(b)); return;
    case '\f': out.append(kClearHome); return;
    case kEsc:
      out.push_back(kEsc);
      s.seq = OutSeq::Esc;
      return;
    default: appendCp437AsUtf8(b, out); return;
  }
}

void outByte(CharsetState& s, uint8_t b, std::string& out) {
  switch (s.seq) {
    case OutSeq::Text: textByte(s, b, out); return;
    case OutSeq::Esc:
    case OutSeq::EscMore:
      if (b == '[' && s.seq == OutSeq::Esc) {
        out.push_back('[');
        s.seq = OutSeq::Csi;
        s.csiParams = 0;
      } else if (b >= 0x20 && b <= 0x2F) {
        out.push_back(static_cast<char>(b));
        s.seq = OutSeq::EscMore;
      } else if (b >= 0x30 && b <= 0x7E) {
        out.push_back(static_cast<char>(b));
        s.seq = OutSeq::Text;
      } else {
        // No sequence after all: the byte is text again.
        s.seq = OutSeq::Text;
        textByte(s, b, out);
      }
      return;
    case OutSeq::Csi:
      if (b == static_cast<uint8_t>(kEsc)) {
        out.push_back(kEsc);
        s.seq = OutSeq::Esc;
        return;
      }
      // Up to and including the final byte nothing is translated.
      out.push_back(static_cast<char>(b));
      if (!isFinal(b)) {
        s.csiParams = s.csiParams == 0 && b == '2' ? 1 : 2;
        return;
      }
      s.seq = OutSeq::Text;
      if (b == 'J' && s.csiParams == 1) out.append(kHome);
      if (b == 'M') s.seq = OutSeq::MusicStart;
      return;
    case OutSeq::MusicStart:
      if (b == 'F') {
        out.push_back('F');
        s.seq = OutSeq::Music;
        return;
      }
      s.seq = OutSeq::Text;
      textByte(s, b, out);
      return;
    case OutSeq::Music:
      // Music text is for a terminal that plays it, as the door sent it.
      if (b == static_cast<uint8_t>(kEsc)) {
        s.seq = OutSeq::Text;
        textByte(s, b, out);
        return;
      }
      out.push_back(static_cast<char>(b));
      if (b == kMusicEnd) s.seq = OutSeq::Text;
      return;
  }
}

// The byte a decoded character stands for. Glyphs at the places of control
// bytes would act as keys (Enter, Backspace), so they are missing too.
char cp437Key(char32_t code) {
  const int b = cp437FromUnicode(code);
  return b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b);
}

// The next byte the caller sent: held ones first, then the link's.
bool nextRawByte(DoorRun& run, uint8_t& b) {
  CharsetState& s = run.callerCharset;
  if (s.heldAt < s.held.size()) {
    b = static_cast<uint8_t>(s.held[s.heldAt++]);
    if (s.heldAt == s.held.size()) {
      s.held.clear();
      s.heldAt = 0;
    }
    return true;
  }
  if (run.link().bytesWaiting() == 0) return false;
  b = run.link().readByte();
  return true;
}

}  // namespace

void translateToUtf8(CharsetState& state, std::string_view cp437, std::string& out) {
  out.reserve(out.size() + cp437.size() + cp437.size() / 2);
  for (const char c : cp437) outByte(state, static_cast<uint8_t>(c), out);
}

void decodeUtf8Byte(CharsetState& s, uint8_t b, std::string& out) {
  if (s.need > 0) {
    if ((b & 0xC0) == 0x80) {
      s.code = s.code << 6 | (b & 0x3F);
      if (--s.need > 0) return;
      const bool valid = s.code >= s.lowest && s.code <= 0x10FFFF && (s.code < 0xD800 || s.code > 0xDFFF);
      if (valid) out.push_back(cp437Key(s.code));
      return;
    }
    // The character broke off: what came of it is dropped, this byte counts.
    s.need = 0;
  }
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else if (b >= 0xC2 && b <= 0xDF) {
    s.code = b & 0x1F;
    s.need = 1;
    s.lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    s.code = b & 0x0F;
    s.need = 2;
    s.lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    s.code = b & 0x07;
    s.need = 3;
    s.lowest = 0x10000;
  }
  // Any other byte starts no character and is dropped.
}

bool translated(const CharsetState& s) {
  switch (s.set) {
    case LinkCharset::Cp437: return false;
    case LinkCharset::Utf8: return true;
  }
  return false;
}

void useCallerCharset(DoorRun& run, LinkCharset set) {
  CharsetState& s = run.callerCharset;
  s.set = run.emulation == Emulation::Ansi ? set : LinkCharset::Cp437;
  s.seq = OutSeq::Text;
  s.need = 0;
}

void sendToCaller(DoorRun& run, std::string_view text) {
  switch (run.callerCharset.set) {
    case LinkCharset::Cp437: run.link().sendString(text); return;
    case LinkCharset::Utf8: break;
  }
  std::string out;
  translateToUtf8(run.callerCharset, text, out);
  run.link().sendString(out);
}

size_t sendPiecesToCaller(DoorRun& run, std::string_view text, size_t piece) {
  const CharsetState& s = run.callerCharset;
  // Translated, or with a key already waiting here: a piece at a time.
  if (translated(s) || s.ready >= 0 || s.heldAt < s.held.size()) {
    const std::string_view first = text.substr(0, piece);
    sendToCaller(run, first);
    return first.size();
  }
  return run.link().sendPieces(text, piece);
}

int16_t callerByteWaiting(DoorRun& run) {
  CharsetState& s = run.callerCharset;
  if (s.ready >= 0) return 1;
  if (!translated(s)) return s.heldAt < s.held.size() || run.link().bytesWaiting() != 0 ? 1 : 0;
  // A character split across reads waits here for the rest of it.
  std::string decoded;
  uint8_t b = 0;
  while (decoded.empty() && nextRawByte(run, b)) decodeUtf8Byte(s, b, decoded);
  if (decoded.empty()) return 0;
  s.ready = static_cast<uint8_t>(decoded.front());
  return 1;
}

uint8_t readCallerByte(DoorRun& run) {
  CharsetState& s = run.callerCharset;
  if (s.ready >= 0) {
    const auto b = static_cast<uint8_t>(s.ready);
    s.ready = -1;
    return b;
  }
  uint8_t b = 0;
  return nextRawByte(run, b) ? b : 0;
}

void holdCallerBytes(DoorRun& run, std::string_view bytes) { run.callerCharset.held.append(bytes); }

}  // namespace wishlizt
