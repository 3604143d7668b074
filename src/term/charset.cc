#include "term/charset.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace wishlizt {

namespace {

constexpr char kEsc = '\x1b';
constexpr uint8_t kMusicEnd = 14;
// xterm-class terminals leave the cursor where it was on a clear; every
// screen the door draws expects it top left, as ANSI.SYS put it.
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";
// A PC's colours after a reset. A terminal's own may be black on white, and
// every screen expects a black background.
constexpr std::string_view kPcReset = "0;37;40";
// No screen holds a sequence this long; one that is goes nowhere.
constexpr size_t kLongestSequence = 128;

bool isFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isPrivateMarker(uint8_t b) { return b == '?' || b == '=' || b == '<' || b == '>'; }

// Appends to a string through a pointer: the translator writes a byte or
// a few at a time, and std::string's own appends cost a call each.
// It writes from `at` and never shrinks the string, so a buffer used again
// is not filled with zeros again: size() is where the bytes end.
class Utf8Writer {
 public:
  Utf8Writer(std::string& out, size_t at, size_t expected) : out_(out), at_(at) {
    if (out_.size() < at_ + expected) out_.resize(at_ + expected);
  }
  Utf8Writer(const Utf8Writer&) = delete;
  Utf8Writer& operator=(const Utf8Writer&) = delete;
  void put(char c) {
    if (at_ == out_.size()) grow(1);
    out_[at_++] = c;
  }
  Utf8Writer& put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    at_ += bytes.size();
    return *this;
  }
  // Where up to `n` bytes may be written now; done(end) keeps them.
  char* room(size_t n) {
    if (out_.size() - at_ < n) grow(n);
    return out_.data() + at_;
  }
  void done(const char* end) { at_ = static_cast<size_t>(end - out_.data()); }
  size_t size() const { return at_; }

 private:
  [[gnu::noinline]] void grow(size_t more) { out_.resize(std::max(out_.size() * 2, at_ + more + 64)); }
  std::string& out_;
  size_t at_;
};

// Before the first thing the terminal paints, clears or moves through, its
// colours become the PC's.
void setColours(CharsetOutput& s, Utf8Writer& out) {
  if (s.coloursSet) return;
  s.coloursSet = true;
  out.put("\x1b[").put(kPcReset).put("m");
}

void outByte(CharsetOutput& s, uint8_t b, Utf8Writer& out);

// In text: the controls a terminal acts on pass, the rest are glyphs.
void textByte(CharsetOutput& s, uint8_t b, Utf8Writer& out) {
  if (b == static_cast<uint8_t>(kEsc)) {
    s.seq = OutSeq::Esc;
    return;
  }
  setColours(s, out);
  switch (b) {
    case 0: out.put(' '); return;  // a blank cell on a PC; a terminal would show nothing
    case '\a':
    case '\b':
    case '\t':
    case '\n':
    case '\r': out.put(static_cast<char>(b)); return;
    case '\f': out.put(kClearHome); return;
    default: out.put(cp437Utf8(b)); return;
  }
}

// A sequence the emulator would not finish: the local screen acted on none
// of it, so the terminal gets none of it, and the byte is read afresh.
void breakSequence(CharsetOutput& s, uint8_t b, Utf8Writer& out) {
  s.sequence.clear();
  s.sequenceTooLong = false;
  s.seq = OutSeq::Plain;
  textByte(s, b, out);
}

void hold(CharsetOutput& s, uint8_t b) {
  if (s.sequence.size() >= kLongestSequence) {
    s.sequenceTooLong = true;
    return;
  }
  s.sequence.push_back(static_cast<char>(b));
}

// The emulator's "store": a number goes into the next of ten slots.
void storeParam(SequenceNumbers& n) {
  if (n.count < 10 && n.digitSeen) {
    ++n.count;
    n.accumulator = 0;
    n.digitSeen = false;
  }
}

// A digit of a number; false where the number is too long and the
// sequence ends there.
bool takeDigit(SequenceNumbers& n, uint8_t b) {
  if (n.accumulator >= 199) return false;
  n.accumulator = n.accumulator * 10 + (b - '0');
  n.digitSeen = true;
  return true;
}

// Where a colour code's numbers stand: those of a 38 or 48 colour are not
// codes of their own.
struct ColourFields {
  int parts = 0;  // numbers of a 38 or 48 still to come
  int at = 0;
};

// One number of a colour code, `v` as a terminal reads `field` (an empty
// one is 0), written at `w` as a UTF-8 terminal is to take it: whatever
// would bring back the terminal's own colours (a reset, an empty number,
// 39, 49) names the PC's instead. Answers where the writing ends.
char* putColourField(ColourFields& c, std::string_view field, int v, char* w) {
  const auto copy = [&w](std::string_view bytes) {
    for (const char ch : bytes) *w++ = ch;
  };
  if (c.parts > 0) {
    // 38;5;n or 38;2;r;g;b: the form is known from its second number.
    if (c.at++ == 0) c.parts = v == 5 ? 1 : v == 2 ? 3 : 0;
    else --c.parts;
    copy(field);
  } else if (v == 0) {
    copy(kPcReset);
  } else if (v == 39) {
    copy("37");
  } else if (v == 49) {
    copy("40");
  } else {
    if (v == 38 || v == 48) c = ColourFields{1, 0};
    copy(field);
  }
  return w;
}

// A colour code as a UTF-8 terminal is to take it, its numbers one by one.
void appendColourCode(CharsetOutput& s, std::string_view params, Utf8Writer& out) {
  // Each number or empty one becomes at most a reset and its ';'.
  char* w = out.room(params.size() * 8 + 24);
  *w++ = kEsc;
  *w++ = '[';
  ColourFields fields;
  for (size_t at = 0;; ++at) {
    size_t end = at;
    int v = 0;
    for (; end < params.size() && params[end] != ';'; ++end) v = std::min(v * 10 + (params[end] - '0'), 1000);
    if (at > 0) {
      *w++ = ';';
    } else if (!s.coloursSet) {
      // The terminal's colours were its own until now: they become the
      // PC's first, as after a reset.
      s.coloursSet = true;
      if (v != 0) {
        for (const char c : kPcReset) *w++ = c;
        *w++ = ';';
      }
    }
    w = putColourField(fields, params.substr(at, end - at), v, w);
    if (end == params.size()) break;
    at = end;
  }
  *w++ = 'm';
  out.done(w);
}

// A whole sequence, from its ESC up to its final byte `b`.
void sendSequence(CharsetOutput& s, std::string_view sequence, uint8_t b, bool privateOne, Utf8Writer& out) {
  const std::string_view params = sequence.substr(2);
  if (!privateOne && b == 'm') {
    appendColourCode(s, params, out);
    return;
  }
  setColours(s, out);
  out.put(sequence).put(static_cast<char>(b));
  if (privateOne) return;
  if (b == 'J' && params == "2") out.put(kHome);
  if (b == 'M') s.seq = OutSeq::MusicStart;
}

// The final byte of a held sequence: out it goes, whole.
void endSequence(CharsetOutput& s, uint8_t b, bool privateOne, Utf8Writer& out) {
  const bool drop = s.sequenceTooLong;
  const std::string sequence = std::move(s.sequence);
  s.sequence.clear();
  s.sequenceTooLong = false;
  s.seq = OutSeq::Plain;
  if (!drop) sendSequence(s, sequence, b, privateOne, out);
}

// A sequence that begins at `from` (ESC [), in plain text with the PC's
// colours set, sent in one pass as endSequence would send it once held
// whole: where it is whole within `end` and one the emulator reads to its
// end as held above (no private marker, no number too long, not too long).
// Answers where it ends, just past its final byte; nullptr, with nothing
// written, for any other, which is read a byte at a time.
const char* sendWholeSequence(CharsetOutput& s, const char* from, const char* end, Utf8Writer& out) {
  const char* q = from + 2;
  if (q < end && isPrivateMarker(static_cast<uint8_t>(*q))) return nullptr;
  const char* const limit = std::min(end, from + kLongestSequence);
  // Written as a colour code while it reads as one; each number or empty
  // one becomes at most a reset and its ';'.
  char* w = out.room(static_cast<size_t>(limit - from) * 8 + 24);
  *w++ = kEsc;
  *w++ = '[';
  SequenceNumbers numbers;
  ColourFields fields;
  const char* field = q;
  int v = 0;  // the number so far, as a terminal reads it
  for (; q < limit; ++q) {
    const auto b = static_cast<uint8_t>(*q);
    if (isDigit(b)) {
      if (!takeDigit(numbers, b)) return nullptr;
      v = std::min(v * 10 + (b - '0'), 1000);
      continue;
    }
    storeParam(numbers);
    if (!isFinal(b) && b != ';') return nullptr;
    if (b != ';' && b != 'm') {
      // Not a colour code after all: what was written goes, and the
      // sequence goes out as a held one does.
      sendSequence(s, std::string_view(from, static_cast<size_t>(q - from)), b, false, out);
      return q + 1;
    }
    w = putColourField(fields, std::string_view(field, static_cast<size_t>(q - field)), v, w);
    *w++ = static_cast<char>(b);
    if (b == 'm') {
      out.done(w);
      return q + 1;
    }
    field = q + 1;
    v = 0;
  }
  return nullptr;
}

void csiParamByte(CharsetOutput& s, uint8_t b, Utf8Writer& out) {
  if (isDigit(b)) {
    // Too long a number ends the sequence there, and the digit shows.
    if (!takeDigit(s.numbers, b)) {
      breakSequence(s, b, out);
      return;
    }
    hold(s, b);
    return;
  }
  storeParam(s.numbers);
  if (b == ';') {
    hold(s, b);
  } else if (isFinal(b)) {
    endSequence(s, b, false, out);
  } else {
    breakSequence(s, b, out);
  }
}

void outByte(CharsetOutput& s, uint8_t b, Utf8Writer& out) {
  switch (s.seq) {
    case OutSeq::Plain: textByte(s, b, out); return;
    case OutSeq::Esc:
      if (b == '[') {
        s.sequence.assign("\x1b[");
        s.seq = OutSeq::CsiEntry;
        s.numbers = SequenceNumbers{};
        return;
      }
      setColours(s, out);
      out.put(kEsc);
      [[fallthrough]];
    case OutSeq::EscMore:
      if (b >= 0x20 && b <= 0x2F) {
        out.put(static_cast<char>(b));
        s.seq = OutSeq::EscMore;
      } else if (b >= 0x30 && b <= 0x7E) {
        out.put(static_cast<char>(b));
        s.seq = OutSeq::Plain;
      } else {
        // No sequence after all: the byte is text again.
        s.seq = OutSeq::Plain;
        textByte(s, b, out);
      }
      return;
    case OutSeq::CsiEntry:
      if (isPrivateMarker(b)) {
        hold(s, b);
        s.seq = OutSeq::CsiPrivate;
        return;
      }
      s.seq = OutSeq::CsiParams;
      csiParamByte(s, b, out);
      return;
    case OutSeq::CsiParams: csiParamByte(s, b, out); return;
    case OutSeq::CsiPrivate:
      if (b >= 0x20 && b <= 0x3F) {
        hold(s, b);
      } else if (isFinal(b)) {
        endSequence(s, b, true, out);
      } else {
        breakSequence(s, b, out);
      }
      return;
    case OutSeq::MusicStart:
      if (b == 'F') {
        out.put('F');
        s.seq = OutSeq::Music;
        return;
      }
      s.seq = OutSeq::Plain;
      textByte(s, b, out);
      return;
    case OutSeq::Music:
      // Music text is for a terminal that plays it, as the door sent it;
      // a byte no UTF-8 terminal could read goes as its glyph.
      if (b == static_cast<uint8_t>(kEsc)) {
        s.seq = OutSeq::Plain;
        textByte(s, b, out);
      } else if (b >= 0x80) {
        out.put(cp437Utf8(b));
      } else {
        out.put(static_cast<char>(b));
        if (b == kMusicEnd) s.seq = OutSeq::Plain;
      }
      return;
  }
}

// Every glyph as UTF-8, padded to four bytes so that each is one copy.
struct GlyphBytes {
  std::array<char, 4> bytes;
  uint8_t size;
};
const std::array<GlyphBytes, 256> kGlyphBytes = [] {
  std::array<GlyphBytes, 256> t{};
  for (size_t b = 0; b < t.size(); ++b) {
    const std::string_view g = cp437Utf8(static_cast<uint8_t>(b));
    std::copy(g.begin(), g.end(), t[b].bytes.begin());
    t[b].size = static_cast<uint8_t>(g.size());
  }
  return t;
}();

// In plain text, printable ASCII is its own UTF-8 and other glyphs come
// from a table, written in one run; a sequence whole within the text is
// sent from where it stands. The rest goes byte by byte through outByte,
// which gives the same bytes. Where `ends` is given, the text is pieces of
// `piece` bytes and the end of each in the output is noted as byte by byte
// would leave it: a sequence is the piece's that holds its final byte.
size_t translatePieces(CharsetOutput& s, std::string_view in, size_t piece, std::string& bytes, size_t at,
                       std::vector<size_t>* ends) {
  Utf8Writer out(bytes, at, in.size() * 4 + 64);
  const char* p = in.data();
  const char* const end = p + in.size();
  const char* pieceEnd = p + std::min(piece, in.size());
  for (;;) {
    while (p < pieceEnd) {
      if (s.seq == OutSeq::Plain && s.coloursSet) {
        char* w = out.room(static_cast<size_t>(pieceEnd - p) * 4);
        for (; p < pieceEnd; ++p) {
          const auto b = static_cast<uint8_t>(*p);
          if (b >= 0x20 && b < 0x7F) {
            *w++ = static_cast<char>(b);
          } else if (b >= 0x80) {
            const GlyphBytes& g = kGlyphBytes[b];
            std::memcpy(w, g.bytes.data(), 4);
            w += g.size;
          } else {
            break;
          }
        }
        out.done(w);
        if (p == pieceEnd) break;
        if (*p == kEsc && end - p > 1 && p[1] == '[') {
          const size_t before = out.size();
          if (const char* q = sendWholeSequence(s, p, end, out)) {
            for (; q > pieceEnd; pieceEnd += std::min(piece, static_cast<size_t>(end - pieceEnd))) {
              if (ends) ends->push_back(before);
            }
            p = q;
            continue;
          }
        }
      }
      outByte(s, static_cast<uint8_t>(*p++), out);
    }
    if (ends) ends->push_back(out.size());
    if (pieceEnd == end) return out.size();
    pieceEnd += std::min(piece, static_cast<size_t>(end - pieceEnd));
  }
}

// The translation of `in` into `buffer` from its start; answers where it
// ends (the buffer is kept at its largest).
size_t translateInto(CharsetOutput& s, std::string_view in, std::string& buffer) {
  return translatePieces(s, in, in.size(), buffer, 0, nullptr);
}

// ---- Input.

// How long a character cut short waits for its next byte: the count moves
// on twice, so a whole tick at least.
constexpr Ticks kContinuationTicks{2};
// A character with more marks than this is no letter anyone typed.
constexpr size_t kLongestCluster = 32;

bool isMark(char32_t c) {
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

// Typography a paste brings, in the plain forms the code page has.
std::string_view plainForm(char32_t c) {
  switch (c) {
    case U'\u2018':
    case U'\u2019': return "'";
    case U'\u201C':
    case U'\u201D': return "\"";
    case U'\u2013':
    case U'\u2014': return "-";
    case U'\u2026': return "...";
    default: return {};
  }
}

// The key bytes of one composed character. Glyphs at the places of control
// bytes would act as keys (Enter, Backspace), so they count as missing. A
// mark that composed with nothing has no glyph of its own: its letter
// stands for it.
void appendKey(std::string& keys, char32_t c) {
  if (c < 0x80) {
    keys.push_back(static_cast<char>(c));
    return;
  }
  if (isMark(c)) return;
  const int b = cp437FromUnicode(c);
  if (b >= 0x20 && b != 0x7F) {
    keys.push_back(static_cast<char>(b));
    return;
  }
  const std::string_view plain = plainForm(c);
  keys.append(plain.empty() ? "?" : plain);
}

// The character held with its marks, composed, as code page 437 keys.
void mapCluster(CharsetState& s) {
  if (s.cluster.empty()) return;
  if (s.cluster.size() == 1 && s.cluster[0] < 0x80) {
    s.keys.push_back(static_cast<char>(s.cluster[0]));
    s.cluster.clear();
    return;
  }
  std::string utf8;
  for (const char32_t c : s.cluster) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
    utf8.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                   &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) {
    // Nothing it could compose: the characters as they came.
    for (const char32_t c : s.cluster) appendKey(s.keys, c);
  } else {
    for (utf8proc_ssize_t at = 0; at < length;) {
      utf8proc_int32_t c = 0;
      const utf8proc_ssize_t n = utf8proc_iterate(composed + at, length - at, &c);
      if (n <= 0) break;
      appendKey(s.keys, static_cast<char32_t>(c));
      at += n;
    }
  }
  std::free(composed);
  s.cluster.clear();
}

// A decoded character: a mark joins the one before it, anything else sends
// that one on its way.
void takeCharacter(CharsetState& s, char32_t c) {
  if (!s.cluster.empty() && isMark(c) && s.cluster.size() < kLongestCluster) {
    s.cluster.push_back(c);
    return;
  }
  mapCluster(s);
  s.cluster.push_back(c);
}

// The bytes of a character that never came whole are code page 437 bytes
// a board passed on as the caller typed them.
void fallBack(CharsetState& s) {
  for (const char c : s.partial) takeCharacter(s, cp437ToUnicode(static_cast<uint8_t>(c)));
  s.partial.clear();
  s.need = 0;
}

char32_t codeOf(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  char32_t c = bytes.size() == 2 ? lead & 0x1Fu : bytes.size() == 3 ? lead & 0x0Fu : lead & 0x07u;
  for (size_t i = 1; i < bytes.size(); ++i) c = c << 6 | (static_cast<uint8_t>(bytes[i]) & 0x3Fu);
  return c;
}

// One received byte, by the well-formed UTF-8 forms: anything outside them
// (an overlong form, a surrogate, beyond U+10FFFF) is no UTF-8 character.
void decodeByte(CharsetState& s, uint8_t b, TickCount now) {
  if (s.need > 0) {
    if (b >= s.nextLow && b <= s.nextHigh) {
      s.partial.push_back(static_cast<char>(b));
      s.partialTick = now;
      s.nextLow = 0x80;
      s.nextHigh = 0xBF;
      if (--s.need == 0) {
        takeCharacter(s, codeOf(s.partial));
        s.partial.clear();
      }
      return;
    }
    fallBack(s);
  }
  if (b < 0x80) {
    takeCharacter(s, b);
    return;
  }
  uint8_t need = 0, low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    takeCharacter(s, cp437ToUnicode(b));
    return;
  }
  s.partial.assign(1, static_cast<char>(b));
  s.need = need;
  s.nextLow = low;
  s.nextHigh = high;
  s.partialTick = now;
}

// The next byte the caller sent: held ones first, then the link's.
bool nextRawByte(Terminal& term, uint8_t& b) {
  CharsetState& s = term.charset;
  if (s.heldAt < s.held.size()) {
    b = static_cast<uint8_t>(s.held[s.heldAt++]);
    if (s.heldAt == s.held.size()) {
      s.held.clear();
      s.heldAt = 0;
    }
    return true;
  }
  if (term.link().bytesWaiting() == 0) return false;
  b = term.link().readByte();
  return true;
}

bool keyDecoded(const CharsetState& s) { return s.keysAt < s.keys.size(); }

}  // namespace

void translateToUtf8(CharsetState& state, std::string_view cp437, std::string& out) {
  out.resize(translatePieces(state.out, cp437, cp437.size(), out, out.size(), nullptr));
}

bool translated(const CharsetState& s) {
  switch (s.set) {
    case LinkCharset::Cp437: return false;
    case LinkCharset::Utf8: return true;
  }
  return false;
}

void useCallerCharset(Terminal& term, LinkCharset set) {
  CharsetState& s = term.charset;
  s.set = term.emulation == Emulation::Ansi ? set : LinkCharset::Cp437;
  s.out = CharsetOutput{};
  s.partial.clear();
  s.need = 0;
  s.cluster.clear();
}

void sendToCaller(Terminal& term, std::string_view text) {
  CharsetState& s = term.charset;
  switch (s.set) {
    case LinkCharset::Cp437: term.link().sendString(text); return;
    case LinkCharset::Utf8: break;
  }
  const size_t size = translateInto(s.out, text, s.translatedBytes);
  term.link().sendString(std::string_view(s.translatedBytes).substr(0, size));
}

size_t sendPiecesToCaller(Terminal& term, std::string_view text, size_t piece) {
  CharsetState& s = term.charset;
  // With a key already waiting here: a piece at a time.
  const bool keyHere = keyDecoded(s) || s.heldAt < s.held.size();
  if (!keyHere && !translated(s)) return term.link().sendPieces(text, piece);
  const size_t count =
      keyHere ? 1 : std::min(term.link().piecesAtOnce(piece), (text.size() + piece - 1) / std::max<size_t>(piece, 1));
  if (count <= 1) {
    const std::string_view first = text.substr(0, piece);
    sendToCaller(term, first);
    return first.size();
  }
  // Translated together, each piece's end noted, so the link can keep to
  // the pieces the line took; where it took fewer, the translator goes
  // back to where they began and walks over the ones that went.
  const std::string_view block = text.substr(0, count * piece);
  const CharsetOutput before = s.out;
  s.pieceEnds.clear();
  const size_t size = translatePieces(s.out, block, piece, s.translatedBytes, 0, &s.pieceEnds);
  const size_t kept = term.link().sendPieceBytes(std::string_view(s.translatedBytes).substr(0, size), s.pieceEnds);
  if (kept >= count) return block.size();
  s.out = before;
  translateInto(s.out, block.substr(0, kept * piece), s.translatedBytes);
  return kept * piece;
}

int16_t callerByteWaiting(Terminal& term) {
  CharsetState& s = term.charset;
  if (keyDecoded(s)) return 1;
  if (!translated(s)) return s.heldAt < s.held.size() || term.link().bytesWaiting() != 0 ? 1 : 0;
  s.keys.clear();
  s.keysAt = 0;
  // A character is held until the next one shows it has no more marks to
  // come, or nothing more is there; a lead byte waits for the rest of its
  // character a moment.
  uint8_t b = 0;
  bool slept = false;
  for (;;) {
    if (nextRawByte(term, b)) {
      decodeByte(s, b, term.clock().readTicks());
      if (keyDecoded(s)) return 1;
      continue;
    }
    if (s.need > 0) {
      const Ticks waited = term.clock().readTicks().since(s.partialTick);
      if (waited < kContinuationTicks) {
        // Asleep until the rest comes; should the slice end early for
        // something else (a local key), the wait goes on a tick at a time.
        if (!slept) {
          term.host().releaseSlice(s.partialTick + kContinuationTicks);
          slept = true;
        } else {
          term.clock().waitTicks(Ticks{1});
        }
        continue;
      }
      fallBack(s);
    }
    mapCluster(s);
    return keyDecoded(s) ? 1 : 0;
  }
}

uint8_t readCallerByte(Terminal& term) {
  CharsetState& s = term.charset;
  if (translated(s)) {
    if (!keyDecoded(s) && callerByteWaiting(term) == 0) return 0;
    return static_cast<uint8_t>(s.keys[s.keysAt++]);
  }
  uint8_t b = 0;
  return nextRawByte(term, b) ? b : 0;
}

void holdCallerBytes(Terminal& term, std::string_view bytes) { term.charset.held.append(bytes); }

}  // namespace wishlizt
