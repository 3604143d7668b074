// Real BBS screens, drawn by others, through the local screen emulator: none
// may break out of the window, and a few are kept as reviewed golden screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"
#include "term/screen_emulator.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;

const fs::path kArtDir = WISHLIZT_ART_DIR;
const fs::path kGoldenDir = fs::path(WISHLIZT_FIXTURES).parent_path() / "term" / "golden";

std::vector<fs::path> artFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kArtDir)) {
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The first line where the two differ, or nothing when they are the same.
std::string firstDifference(const std::string& got, const std::string& want) {
  std::istringstream g(got), w(want);
  std::string gl, wl;
  for (int line = 1;; ++line) {
    const bool gMore = static_cast<bool>(std::getline(g, gl));
    const bool wMore = static_cast<bool>(std::getline(w, wl));
    if (!gMore && !wMore) return "";
    if (gMore != wMore || gl != wl) {
      return "line " + std::to_string(line) + "\n  got:  " + (gMore ? gl : "(end)") + "\n  want: " + (wMore ? wl : "(end)");
    }
  }
}

#define SKIP_WITHOUT_ART()                                                                 \
  if (!fs::is_directory(kArtDir)) GTEST_SKIP() << "art folder not found: " << kArtDir.string() \
                                               << " (set WISHLIZT_ART_DIR to run these)"

TEST(ArtCorpus, EveryFileStaysInTheWindow) {
  SKIP_WITHOUT_ART();
  const std::vector<fs::path> files = artFiles();
  ASSERT_FALSE(files.empty()) << "no art files in " << kArtDir.string();
  const Cell mark{'#', 0x1B};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testing::readFile(file);
    ScreenBuffer screen;
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) screen.at(row, col) = mark;
    }
    ScreenBuffer byByte = screen;
    LocalScreenEmulator emu, emuByByte;
    initLocalScreen(emu, 23);
    initLocalScreen(emuByByte, 23);
    interpret(emu, screen, bytes);
    for (char c : bytes) interpret(emuByByte, byByte, std::string_view(&c, 1));

    EXPECT_TRUE(emu.cursorRow >= 1 && emu.cursorRow <= 23 && emu.cursorCol >= 1 && emu.cursorCol <= 80)
        << "cursor at " << emu.cursorRow << "," << emu.cursorCol;
    bool statusKept = true;
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) statusKept = statusKept && screen.at(row, col) == mark;
    }
    EXPECT_TRUE(statusKept) << "a status row changed";
    EXPECT_TRUE(screen == byByte) << "byte-by-byte feeding draws another screen";
    EXPECT_EQ(emu.cursorRow, emuByByte.cursorRow);
    EXPECT_EQ(emu.cursorCol, emuByByte.cursorCol);
    EXPECT_EQ(emu.currentAttr, emuByByte.currentAttr);
  }
}

// Each golden file is ansiview's --rows 23 --attrs output for the art file,
// looked over by eye when it was made. To renew one after a deliberate
// change: ansiview ART --rows 23 --attrs > tests/term/golden/NAME.txt, and
// look at the new screen before committing it.
TEST(ArtCorpus, GoldenScreens) {
  SKIP_WITHOUT_ART();
  const struct {
    const char* art;     // what it exercises
    const char* golden;
  } kGolden[] = {
      {"x84_tetris.ans", "x84_tetris.txt"},                                      // absolute moves, no newline at all
      {"enigma_demo_ticker_status_bar.ans", "enigma_demo_ticker_status_bar.txt"},  // clear, moves, wrap
      {"x84_chat.ans", "x84_chat.txt"},                                          // 80-column lines wrap at once
      {"enigma_MMENU.ANS", "enigma_MMENU.txt"},                                  // colours, SAUCE scrolls it up
      {"ansilove_cl!-al05.ans", "ansilove_cl_al05.txt"},                         // byte 22 taken as AVATAR
  };
  for (const auto& g : kGolden) {
    SCOPED_TRACE(g.art);
    const fs::path art = kArtDir / g.art;
    if (!fs::exists(art)) {
      ADD_FAILURE() << "art file missing: " << art.string();
      continue;
    }
    const testing::ProgramResult r = testing::runProgram(WISHLIZT_ANSIVIEW, {art.string(), "--rows", "23", "--attrs"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = testing::readFile(kGoldenDir / g.golden);
    ASSERT_FALSE(want.empty()) << "golden file missing: " << (kGoldenDir / g.golden).string();
    EXPECT_EQ(firstDifference(r.out, want), "");
  }
}

}  // namespace
}  // namespace wishlizt
