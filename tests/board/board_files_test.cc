/*
 * Checks that a board file is found whatever the case of its name, and that folders and dead links
 * do not count as files.
 */
#include "board/board_files.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include "board/temp_board.h"

namespace wishlizt {
namespace {

using testing::TempBoard;

TEST(BoardFiles, FoundWhateverTheCaseOfTheirNames) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::optional<std::string> found;
  };
  // An exact match wins over other spellings. Without one, "Req.dat" beats "req.dat", since 'R'
  // (0x52) sorts before 'r' (0x72). The last case has a longer and a shorter name, to rule out
  // matching part of a name.
  const Case cases[] = {
      {"exact name", {"REQ.DAT", "req.dat"}, {}, "REQ.DAT"},
      {"lower case only", {"req.dat"}, {}, "req.dat"},
      {"mixed case", {"Req.Dat"}, {}, "Req.Dat"},
      {"two matches: the first in byte order", {"req.dat", "Req.dat"}, {}, "Req.dat"},
      {"the exact name is a folder", {"req.dat"}, {"REQ.DAT"}, "req.dat"},
      {"only a folder", {}, {"req.dat"}, std::nullopt},
      {"no such file", {"REQ.DAT.BAK", "EQ.DAT"}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempBoard board;
    for (const auto& f : c.files) TempBoard::write(f, "x");
    for (const auto& d : c.folders) std::filesystem::create_directory(d);
    EXPECT_EQ(findBoardFile("REQ.DAT"), c.found) << c.what;
  }
}

TEST(BoardFiles, ALinkCountsByWhatItLeadsTo) {
  TempBoard board;
  TempBoard::write("real.dat", "x");
  std::filesystem::create_symlink("real.dat", "req.dat");
  // The target does not exist, so this link leads to no file.
  std::filesystem::create_symlink("gone.cfg", "WISH.CFG");
  EXPECT_EQ(findBoardFile("REQ.DAT"), "req.dat");
  EXPECT_EQ(findBoardFile("WISH.CFG"), std::nullopt);
}

}  // namespace
}  // namespace wishlizt
