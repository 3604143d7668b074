// The local text screen: 25 rows of 80 character/attribute cells, as the
// door's video memory. Everything that draws the sysop's screen writes here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace wishlizt {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

struct ScreenBuffer {
  std::array<Cell, kScreenRows * kScreenCols> cells{};

  // 1-based row and column, both inside the screen.
  Cell& at(int row, int col) { return cells[static_cast<size_t>((row - 1) * kScreenCols + (col - 1))]; }
  const Cell& at(int row, int col) const { return cells[static_cast<size_t>((row - 1) * kScreenCols + (col - 1))]; }
  bool operator==(const ScreenBuffer&) const = default;
};

enum class ScrollDir { Up, Down };

// Writes the bytes into consecutive cells from (row, col); past column 80 it
// continues on the next row, past row 25 it drops.
void writeCells(ScreenBuffer& screen, std::string_view text, int row, int col, uint8_t attr);

// Scrolls the rectangle by `lines`; opened rows become blanks in `attr`.
// 0 lines, or as many as the rectangle has rows, blank it all. Corners are
// clamped to the screen; a rectangle with its corners in the wrong order is
// left alone.
void scrollCells(ScreenBuffer& screen, ScrollDir dir, int top, int left, int bottom, int right, int lines,
                 uint8_t attr);

}  // namespace wishlizt
