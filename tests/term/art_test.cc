// Real BBS screens, drawn by others, through the local screen emulator: none
// may break out of the window, and an ANSI caller's screen shows them as an
// ANSI terminal does. (ansiview's tests hold the art beside another renderer.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "term/charset.h"
#include "term/screen_emulator.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;

const fs::path kArtDir = WISHLIZT_ART_DIR;

std::vector<fs::path> artFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kArtDir)) {
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define SKIP_WITHOUT_ART()        \
  if (!fs::is_directory(kArtDir)) \
  GTEST_SKIP() << "art folder not found: " << kArtDir.string() << " (set WISHLIZT_ART_DIR to run these)"

TEST(ArtCorpus, EveryFileStaysInTheWindow) {
  SKIP_WITHOUT_ART();
  const std::vector<fs::path> files = artFiles();
  ASSERT_FALSE(files.empty()) << "no art files in " << kArtDir.string();
  const Cell mark{'#', 0x1B};
  for (const fs::path& file : files) {
    const std::string bytes = testing::readFile(file);
    for (const bool avatarCaller : {true, false}) {
      SCOPED_TRACE(file.filename().string() + (avatarCaller ? " (AVATAR caller)" : " (ANSI caller)"));
      ScreenBuffer screen;
      for (int row = 24; row <= 25; ++row) {
        for (int col = 1; col <= kScreenCols; ++col) screen.at(row, col) = mark;
      }
      ScreenBuffer byByte = screen;
      LocalScreenEmulator emu, emuByByte;
      emu.avatarCaller = emuByByte.avatarCaller = avatarCaller;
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
}

// What an ANSI caller's terminal shows: bytes 22 and 25 are glyphs like any
// other, and mode and private sequences change no cell. So each file draws
// the screen of a copy with those two bytes put in other glyphs' place and
// those sequences taken out.
TEST(ArtCorpus, AnAnsiCallerSeesAvatarBytesAsGlyphsAndNoModeSequence) {
  SKIP_WITHOUT_ART();
  for (const fs::path& file : artFiles()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testing::readFile(file);
    // Two glyphs stand in for 22 and 25 in the copy; the file's own screen
    // is read with the same two in their place.
    const std::array<uint8_t, 2> stand = {0xB0, 0xB1};
    std::string copy;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 27 && i + 2 < bytes.size() && bytes[i + 1] == '[') {
        // ESC [ up to the final byte: dropped when private or a mode.
        size_t end = i + 2;
        while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) >= 0x20 &&
               static_cast<uint8_t>(bytes[end]) <= 0x3F) {
          ++end;
        }
        const char first = bytes[i + 2];
        const bool isPrivate = first == '?' || first == '=' || first == '<' || first == '>';
        const bool modeFinal = end < bytes.size() && (bytes[end] == 'h' || bytes[end] == 'l') &&
                               bytes.find_first_not_of("0123456789;", i + 2) == end;
        if (end < bytes.size() && (isPrivate || modeFinal) && static_cast<uint8_t>(bytes[end]) >= 0x40 &&
            static_cast<uint8_t>(bytes[end]) <= 0x7E) {
          i = end;
          continue;
        }
      }
      copy += b == 22 ? static_cast<char>(stand[0]) : b == 25 ? static_cast<char>(stand[1]) : static_cast<char>(b);
    }

    ScreenBuffer screen, plain;
    LocalScreenEmulator emu, plainEmu;
    emu.avatarCaller = plainEmu.avatarCaller = false;
    initLocalScreen(emu, 23);
    initLocalScreen(plainEmu, 23);
    interpret(emu, screen, bytes);
    interpret(plainEmu, plain, copy);
    int differ = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        Cell got = screen.at(row, col);
        if (got.ch == 22) got.ch = stand[0];
        if (got.ch == 25) got.ch = stand[1];
        differ += got == plain.at(row, col) ? 0 : 1;
      }
    }
    EXPECT_EQ(differ, 0) << "cells that differ";
  }
}

// A UTF-8 caller gets the same bytes for a screen whether the translator
// sees it whole (where whole sequences go out from where they stand) or a
// byte at a time, or in display pieces.
TEST(ArtCorpus, TranslatedWholeOrInPiecesTheSame) {
  SKIP_WITHOUT_ART();
  for (const fs::path& file : artFiles()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testing::readFile(file);
    CharsetState whole;
    std::string wanted;
    translateToUtf8(whole, bytes, wanted);
    for (const size_t piece : {size_t{1}, size_t{12}}) {
      CharsetState inPieces;
      std::string got;
      for (size_t at = 0; at < bytes.size(); at += piece) translateToUtf8(inPieces, bytes.substr(at, piece), got);
      EXPECT_TRUE(got == wanted) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace wishlizt
