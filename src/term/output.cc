#include "term/output.h"

#include <algorithm>
#include <array>
#include <string>

#include "term/status.h"

namespace wishlizt {

namespace {

// Indexed by PC colour 0-7.
constexpr std::array<std::string_view, 8> kAnsiForeground = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                                             "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
constexpr std::array<std::string_view, 8> kAnsiBackground = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                                             "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

constexpr char kFormFeed = '\f';
constexpr char kAvatarLead = 22;  // ^V

bool isAvatar(const Terminal& term) { return term.emulation == Emulation::Avatar; }
bool isAnsi(const Terminal& term) { return term.emulation == Emulation::Ansi; }

// Colour numbers are taken mod 8 without going negative.
size_t colourIndex(int16_t colour) { return static_cast<size_t>(colour & 7); }

// A glyph the caller's terminal would take as a control (or an AVATAR
// command) is drawn as a blank: redrawn, it must not move or ring anything.
bool drawable(const Terminal& term, uint8_t ch) {
  switch (ch) {
    case '\a':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case 0x1B: return false;
    case 0x16:
    case 0x19: return !isAvatar(term);
    default: return true;
  }
}

void setAttr(Terminal& term, uint8_t attr) {
  setColor(term, static_cast<int16_t>(attr & 15), static_cast<int16_t>((attr >> 4) & 7));
}

}  // namespace

WindowPicture windowPicture(const Terminal& term) {
  return {term.platform.console->screen(), cursorAt(term), term.screen.currentAttr};
}

void redrawWindow(Terminal& term, const WindowPicture& picture) {
  clearScreen(term);
  const ScreenBuffer& cleared = term.platform.console->screen();
  for (int row = 1; row <= term.status.textRows; ++row) {
    // The last cell of the window's last row would scroll it.
    int last = row == term.status.textRows ? kScreenCols - 1 : kScreenCols;
    // A blank shows only its background.
    auto blank = [&](int col) {
      const Cell& c = picture.screen.at(row, col);
      return c.ch == ' ' && c.attr >> 4 == cleared.at(row, col).attr >> 4;
    };
    while (last > 0 && blank(last)) --last;
    int col = 1;
    while (col <= last && blank(col)) ++col;
    if (col > last) continue;
    gotoXY(term, static_cast<int16_t>(row), static_cast<int16_t>(col));
    Text run;
    for (; col <= last; ++col) {
      const Cell& c = picture.screen.at(row, col);
      const bool sameLook =
          c.ch == ' ' ? c.attr >> 4 == term.screen.currentAttr >> 4 : c.attr == term.screen.currentAttr;
      if (!sameLook) {
        if (!run.empty()) sendTextQuiet(term, run);
        run.clear();
        setAttr(term, c.attr);
      }
      run.push_back(drawable(term, c.ch) ? static_cast<char>(c.ch) : ' ');
    }
    sendText(term, run);
  }
  gotoXY(term, static_cast<int16_t>(picture.cursor.row), static_cast<int16_t>(picture.cursor.col));
  setAttr(term, picture.attr);
}

void sendText(Terminal& term, std::string_view text) {
  sendTextQuiet(term, text);
  refreshStatus(term, 0);
}

size_t sendPieces(Terminal& term, std::string_view text, size_t piece) {
  const size_t sent = sendPiecesQuiet(term, text, piece);
  refreshStatus(term, 0);
  return sent;
}

void sendLine(Terminal& term, std::string_view text) {
  Text line(text);
  line.append(kCrLf);
  sendText(term, line);
}

void clearScreen(Terminal& term) {
  if (isAnsi(term)) {
    Text clear(kResetText);
    clear.append("\x1b[2J");
    sendText(term, clear);
  } else {
    sendText(term, std::string_view(&kFormFeed, 1));
  }
  refreshStatus(term, 0);
  refreshStatus(term, 1);
}

void setColor(Terminal& term, int16_t fg, int16_t bg) {
  // Sent even when empty, so the clock is refreshed on every call.
  sendText(term, colorCode(term, fg, bg));
}

Text colorCode(const Terminal& term, int16_t fg, int16_t bg) {
  const int current = term.screen.currentAttr;
  Text code;
  if (isAvatar(term)) {
    const int attr = bg * 16 + fg;
    if (attr != current) {
      code.push_back(kAvatarLead);
      code.push_back('\x01');
      code.push_back(static_cast<char>(static_cast<uint8_t>(attr)));
    }
  } else if (isAnsi(term)) {
    const int f0 = current % 16;
    const int b0 = current / 16;
    bool reset = false;
    if (fg != f0) {
      if (f0 <= 7 && fg >= 8) {
        code.append(kBrightText);
      } else if (f0 >= 8 && fg <= 7) {
        code.append(kResetText);
        reset = true;
      }
      code.append(kAnsiForeground[colourIndex(fg)]);
    }
    // The reset also cleared the caller's background.
    if (bg != b0 || reset) code.append(kAnsiBackground[colourIndex(bg)]);
  }
  return code;
}

void gotoXY(Terminal& term, int16_t row, int16_t col) {
  Text code;
  if (isAvatar(term)) {
    code = {kAvatarLead, '\x08', static_cast<char>(static_cast<uint8_t>(row)),
            static_cast<char>(static_cast<uint8_t>(col))};
  } else if (isAnsi(term)) {
    code = "\x1b[" + numberText(row) + ";" + numberText(col) + "H";
  }
  // A plain-text caller has no cursor addressing: nothing goes out, but the
  // clock is refreshed as after any other output.
  sendText(term, code);
}

namespace {

// n copies in one text: one write to the link and one status refresh.
void sendRepeated(Terminal& term, std::string_view piece, int n) {
  if (n <= 0) return;
  Text out;
  out.reserve(static_cast<size_t>(n) * piece.size());
  for (int i = 0; i < n; ++i) out += piece;
  sendText(term, out);
}

}  // namespace

void sendNewLines(Terminal& term, int n) { sendRepeated(term, kCrLf, n); }
void eraseLeft(Terminal& term, int n) { sendRepeated(term, kEraseOne, n); }

void placeLocalCursor(Terminal& term, int row, int col) {
  term.screen.cursorRow = std::clamp(row, term.screen.top, term.screen.bottom);
  term.screen.cursorCol = std::clamp(col, term.screen.left, term.screen.right);
  term.console().placeCursor(term.screen.cursorRow, term.screen.cursorCol);
}

}  // namespace wishlizt
