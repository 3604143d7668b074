/*
 * Checks writing and scrolling on the 25 by 80 cell buffer, whose rows and columns count from 1.
 * Text is written first, then a rectangle is moved or blanked, and cells are read back inside and
 * outside it.
 */
#include "platform/screen_buffer.h"

#include <gtest/gtest.h>

namespace wishlizt {
namespace {

std::string rowText(const ScreenBuffer& s, int r) {
  std::string out;
  for (int c = 1; c <= kScreenCols; ++c) out.push_back(static_cast<char>(s.at(r, c).ch));
  return out;
}

TEST(ScreenBuffer, WriteWrapsAtColumn80AndDropsPastRow25) {
  ScreenBuffer s;
  // A and B fill columns 79 and 80, and C goes on at row 2, column 1.
  writeCells(s, "ABC", 1, 79, 0x1B);
  EXPECT_EQ(s.at(1, 79).ch, 'A');
  EXPECT_EQ(s.at(1, 80).ch, 'B');
  EXPECT_EQ(s.at(2, 1).ch, 'C');
  EXPECT_EQ(s.at(2, 1).attr, 0x1B);
  writeCells(s, "XYZ", 25, 80, 7);
  EXPECT_EQ(s.at(25, 80).ch, 'X');
  EXPECT_EQ(s.at(1, 1).ch, ' ');  // nothing wrapped to the top
}

TEST(ScreenBuffer, ScrollUpDownAndBlank) {
  ScreenBuffer s;
  for (int r = 1; r <= 5; ++r) writeCells(s, std::string(80, static_cast<char>('0' + r)), r, 1, 7);
  scrollCells(s, ScrollDir::Up, 1, 1, 3, 80, 1, 0x30);
  EXPECT_EQ(rowText(s, 1), std::string(80, '2'));
  EXPECT_EQ(rowText(s, 2), std::string(80, '3'));
  EXPECT_EQ(rowText(s, 3), std::string(80, ' '));
  EXPECT_EQ(s.at(3, 1).attr, 0x30);
  EXPECT_EQ(rowText(s, 4), std::string(80, '4'));  // outside the rectangle
  // Row 1's text moves down to row 2, and the 3s that stood there are lost.
  scrollCells(s, ScrollDir::Down, 1, 1, 2, 80, 1, 7);
  EXPECT_EQ(rowText(s, 1), std::string(80, ' '));
  EXPECT_EQ(rowText(s, 2), std::string(80, '2'));
  // A count of 0 blanks the whole rectangle instead of leaving it unmoved.
  scrollCells(s, ScrollDir::Up, 4, 1, 5, 80, 0, 7);
  EXPECT_EQ(rowText(s, 4), std::string(80, ' '));
  EXPECT_EQ(rowText(s, 5), std::string(80, ' '));
}

// Cell (3, 3) lies between the bounds of both calls whichever way round they are read, so swapping
// them into order would blank the Q.
TEST(ScreenBuffer, RectangleInTheWrongOrderIsLeftAlone) {
  ScreenBuffer s;
  writeCells(s, "Q", 3, 3, 7);
  scrollCells(s, ScrollDir::Up, 5, 1, 2, 80, 0, 0x70);
  scrollCells(s, ScrollDir::Up, 1, 9, 5, 2, 0, 0x70);
  EXPECT_EQ(s.at(3, 3).ch, 'Q');
}

}  // namespace
}  // namespace wishlizt
