/*
 * Writes and shifts character cells in the screen's memory. Both functions bound their 1-based
 * coordinates themselves, because ScreenBuffer::at computes an index without checking it.
 */
#include "platform/screen_buffer.h"

#include <algorithm>

namespace wishlizt {

void writeCells(ScreenBuffer& screen, std::string_view text, int row, int col, uint8_t attr) {
  if (row < 1 || col < 1 || col > kScreenCols) return;
  for (char c : text) {
    // Also catches a start row past the screen, which the first test lets through.
    if (row > kScreenRows) return;
    screen.at(row, col) = Cell{static_cast<uint8_t>(c), attr};
    if (++col > kScreenCols) {
      col = 1;
      ++row;
    }
  }
}

void scrollCells(ScreenBuffer& screen, ScrollDir dir, int top, int left, int bottom, int right, int lines,
                 uint8_t attr) {
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, 1, kScreenRows);
  left = std::clamp(left, 1, kScreenCols);
  right = std::clamp(right, 1, kScreenCols);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // A full-height scroll copies nothing and blanks every row; rows 5-10 moved up by 2 copy 7-10 to
  // 5-8 and blank 9-10.
  if (lines <= 0 || lines >= height) lines = height;
  const Cell blank{' ', attr};
  auto copyRow = [&](int to, int from) {
    std::copy(&screen.at(from, left), &screen.at(from, right) + 1, &screen.at(to, left));
  };
  auto blankRow = [&](int r) { std::fill(&screen.at(r, left), &screen.at(r, right) + 1, blank); };
  if (dir == ScrollDir::Up) {
    for (int r = top; r + lines <= bottom; ++r) copyRow(r, r + lines);
    for (int r = bottom - lines + 1; r <= bottom; ++r) blankRow(r);
  } else {
    // Runs from the bottom so each source row is read before it is overwritten.
    for (int r = bottom; r - lines >= top; --r) copyRow(r, r - lines);
    for (int r = top; r < top + lines; ++r) blankRow(r);
  }
}

}  // namespace wishlizt
