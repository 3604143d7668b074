// A terminal of today, emulated by libvterm: what a caller's screen shows
// of the bytes the door sent, which cells are in the terminal's own default
// colours, and what it answers when asked where its cursor is.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace wishlizt::testing {

class VirtualTerminal {
 public:
  // `utf8` off: a terminal of one byte a character, Latin-1 as xterm
  // without UTF-8 is.
  explicit VirtualTerminal(bool utf8 = true, int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_output_set_callback(
        vt_, [](const char* s, size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); }, &answers_);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VirtualTerminal() { vterm_free(vt_); }
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // Black on white, as xterm, urxvt and mlterm come.
  void lightDefaults() {
    VTermColor fg, bg;
    vterm_color_rgb(&fg, 0, 0, 0);
    vterm_color_rgb(&bg, 255, 255, 255);
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
    vterm_screen_reset(screen_, 1);
  }

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // What the terminal sent back since the last call.
  std::string answers() {
    std::string out;
    out.swap(answers_);
    return out;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // 1-based, as the door counts.
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  bool inDefaultColours(int row, int col) const {
    const VTermScreenCell c = cell(row, col);
    return VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  }
  // The cells in the terminal's own colours, as "row,col" of the first few.
  std::string defaultColouredCells(int most = 5) const {
    std::string found;
    int count = 0;
    for (int row = 1; row <= rows_; ++row) {
      for (int col = 1; col <= cols_; ++col) {
        if (!inDefaultColours(row, col)) continue;
        if (count++ < most) found += std::to_string(row) + "," + std::to_string(col) + " ";
      }
    }
    return count == 0 ? "" : found + "(" + std::to_string(count) + " cells)";
  }
  // The row's characters, a cell each (UTF-8).
  std::string row(int r) const {
    std::string text;
    for (int col = 1; col <= cols_; ++col) {
      const uint32_t ch = cell(r, col).chars[0];
      text += ch == 0 ? std::string(" ") : utf8(ch);
    }
    return text;
  }

 private:
  static std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | c >> 12);
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | c >> 18);
      s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  }

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  ::VTermScreen* screen_ = nullptr;
  std::string answers_;
};

}  // namespace wishlizt::testing
