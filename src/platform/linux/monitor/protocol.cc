/*
 * Turns screen changes and keys into payloads, frames them as messages and reads both back. A
 * sender passes the result of encodeFrame or encodeKey to appendMessage. The receiver collects
 * bytes in a buffer, calls takeMessage until it no longer answers Whole, and hands payloads to
 * applyFrame or decodeKey, which check them. No state is kept here, and a frame made against an
 * earlier screen holds only differences, so frames must be applied in order to the screen they
 * were made from.
 */
#include "platform/linux/monitor/protocol.h"

#include <algorithm>

namespace wishlizt::monitor {

namespace {

uint8_t byteAt(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool knownType(uint8_t t) {
  return t == static_cast<uint8_t>(MessageType::Role) || t == static_cast<uint8_t>(MessageType::Frame) ||
         t == static_cast<uint8_t>(MessageType::Notice) || t == static_cast<uint8_t>(MessageType::Key);
}

// What the front of `buffer` holds; for a whole message, its payload length.
Take front(std::string_view buffer, size_t& n) {
  if (buffer.empty()) return Take::Incomplete;
  // The type is judged before the header is complete, so a stream that has lost its place is
  // noticed at its first byte instead of waiting for a length.
  if (!knownType(byteAt(buffer, 0))) return Take::Malformed;
  if (buffer.size() < kHeaderSize) return Take::Incomplete;
  // Low byte first: 0x01 then 0x02 gives 1 + 512 = 513.
  n = byteAt(buffer, 1) | (static_cast<size_t>(byteAt(buffer, 2)) << 8);
  if (n > kMaxPayload) return Take::Malformed;
  return buffer.size() < kHeaderSize + n ? Take::Incomplete : Take::Whole;
}

}  // namespace

void appendMessage(std::string& out, MessageType type, std::string_view payload) {
  // A longer payload is cut to the limit, because front() calls a larger length malformed.
  const size_t n = std::min(payload.size(), kMaxPayload);
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(n & 0xFF));
  out.push_back(static_cast<char>(n >> 8));
  out.append(payload.substr(0, n));
}

// Unless the answer is Whole, `buffer` stays as it was. Malformed would therefore come back on
// every call, and a loop must stop on it.
Take takeMessage(std::string& buffer, Message& out) {
  size_t n = 0;
  const Take t = front(buffer, n);
  if (t != Take::Whole) return t;
  out.type = static_cast<MessageType>(byteAt(buffer, 0));
  out.payload = buffer.substr(kHeaderSize, n);
  buffer.erase(0, kHeaderSize + n);
  return Take::Whole;
}

bool messageReady(const std::string& buffer) {
  size_t n = 0;
  return front(buffer, n) != Take::Incomplete;
}

std::string encodeFrame(const ScreenState* from, const ScreenState& to) {
  std::string runs;
  for (int r = 1; r <= kScreenRows; ++r) {
    int c = 1;
    while (c <= kScreenCols) {
      if (from != nullptr && from->cells.at(r, c) == to.cells.at(r, c)) {
        ++c;
        continue;
      }
      // A run goes on over an unchanged gap shorter than a run header.
      int end = c;
      for (int k = c + 1; k <= kScreenCols; ++k) {
        if (from == nullptr || !(from->cells.at(r, k) == to.cells.at(r, k))) {
          // `end` is the last changed column so far. With columns 5 and 7 changed, one run takes 3
          // + 6 = 9 bytes against 10 for two. With 5 and 8 it would take 11, so a new run starts.
          if (k - end > 2) break;
          end = k;
        }
      }
      runs.push_back(static_cast<char>(r));
      runs.push_back(static_cast<char>(c));
      runs.push_back(static_cast<char>(end - c + 1));
      for (int k = c; k <= end; ++k) {
        runs.push_back(static_cast<char>(to.cells.at(r, k).ch));
        runs.push_back(static_cast<char>(to.cells.at(r, k).attr));
      }
      c = end + 1;
    }
  }
  const bool cursorMoved = from == nullptr || from->cursorRow != to.cursorRow || from->cursorCol != to.cursorCol ||
                           from->cursorVisible != to.cursorVisible;
  // A null `from` counts as a moved cursor and so always gives a frame. A cursor move alone gives
  // the three cursor bytes without runs.
  if (runs.empty() && !cursorMoved) return {};
  std::string frame;
  frame.push_back(static_cast<char>(to.cursorRow));
  frame.push_back(static_cast<char>(to.cursorCol));
  frame.push_back(to.cursorVisible ? '\1' : '\0');
  return frame + runs;
}

bool applyFrame(std::string_view p, ScreenState& screen) {
  if (p.size() < 3) return false;
  const int row = byteAt(p, 0), col = byteAt(p, 1);
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols || byteAt(p, 2) > 1) return false;
  screen.cursorRow = row;
  screen.cursorCol = col;
  screen.cursorVisible = byteAt(p, 2) == 1;
  size_t i = 3;
  while (i < p.size()) {
    if (p.size() - i < 3) return false;
    const int r = byteAt(p, i), c = byteAt(p, i + 1), n = byteAt(p, i + 2);
    i += 3;
    // The run's end is checked as a sum, which needs `n` to be at least 1: a zero count would let
    // a column just past the edge through.
    if (r < 1 || r > kScreenRows || c < 1 || n < 1 || c + n - 1 > kScreenCols) return false;
    // Makes sure both bytes of every cell are there before the loop reads them.
    if (p.size() - i < static_cast<size_t>(n) * 2) return false;
    for (int k = 0; k < n; ++k, i += 2) screen.cells.at(r, c + k) = Cell{byteAt(p, i), byteAt(p, i + 1)};
  }
  return true;
}

std::string encodeKey(const ConsoleKey& key) {
  std::string p;
  p.push_back(key.alt ? '\1' : '\0');
  p += key.key;
  return p;
}

bool decodeKey(std::string_view p, ConsoleKey& key) {
  if (p.size() < 2 || p.size() > 3 || byteAt(p, 0) > 1) return false;
  const bool alt = byteAt(p, 0) == 1;
  const std::string_view k = p.substr(1);
  if (k.size() == 1) {
    // NUL would read as the lead byte of an extended key; an ALT chord is
    // always extended.
    if (byteAt(k, 0) == 0 || alt) return false;
    key = ConsoleKey{std::string(k), byteAt(k, 0), false};
    return true;
  }
  if (byteAt(k, 0) != 0 || byteAt(k, 1) == 0) return false;
  // The second byte is negated, which keeps extended keys apart from plain ones: payload bytes 1,
  // 0, 30 give -30 with ALT set.
  key = ConsoleKey{std::string(k), static_cast<int16_t>(-byteAt(k, 1)), alt};
  return true;
}

// Columns and row are not checked here, so they must lie on the screen. A `fromCol` beyond `toCol`
// gives an empty text.
std::string rowText(const ScreenState& screen, int row, int fromCol, int toCol) {
  std::string text;
  for (int c = fromCol; c <= toCol; ++c) text.push_back(static_cast<char>(screen.cells.at(row, c).ch));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace wishlizt::monitor
