// What a caller's terminal shows of the door's screens and of real art: a
// light-background terminal sees no cell in its own colours, NUL cells are
// blanks, and an extended colour in a screen leaves the door's codes as the
// PC's rules give them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/temp_board.h"
#include "door/startup.h"
#include "e2e/harness.h"
#include "input/display.h"
#include "platform/cp437.h"
#include "support/door_fixture.h"
#include "support/vterm_screen.h"
#include "term/charset.h"
#include "term/output.h"
#include "term/screen_emulator.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
const fs::path kData = WISHLIZT_DATA_DIR;
const fs::path kArt = WISHLIZT_ART_DIR;

std::vector<fs::path> artFiles() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kArt)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(kArt)) {
    if (e.path().filename() != "SOURCES.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The demo board's whole call for a UTF-8 caller on a black-on-white
// terminal: at every screen no cell shows the terminal's own colours.
TEST(CallerScreen, TheDoorsScreensOnALightTerminal) {
  testing::BoardRun board;
  for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) fs::copy_file(kData / name, name);
  testing::VirtualTerminal terminal;
  terminal.lightDefaults();
  size_t fed = 0;
  std::vector<std::string> faults;
  const auto look = [&](const std::string& when) {
    const std::string& sent = board.fake.link.sent;
    terminal.feed(std::string_view(sent).substr(fed));
    fed = sent.size();
    const std::string cells = terminal.defaultColouredCells();
    if (!cells.empty()) faults.push_back(when + ": " + cells);
  };
  auto& link = board.fake.link;
  board.typeAfter("see the wishes", "\r");
  link.when("see the wishes", [&] { look("the info screen"); });
  link.when("\x1b[33m[\x1b[37m No \x1b[33m]", [&] {
    look("the request screen and its menu");
    link.feed("\x1b[C\r");
  });
  link.when("\x1b[46D", [&] {
    look("the request prompt");
    link.feed("Hello\r");
  });
  board.write("DOOR.SYS", e2e::doorSys("Test Caller"));
  EXPECT_EQ(doorStart(board.fake.platform(), {"--charset=utf8", "DOOR.SYS"}, boardProgram()), 0);
  look("the end");
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_NE(fed, 0u);
}

// Real art as a UTF-8 caller gets it, after the door's clear: no cell in
// the light terminal's own colours, however the art ends or scrolls.
TEST(CallerScreen, ArtOnALightTerminal) {
  const std::vector<fs::path> files = artFiles();
  if (files.empty()) GTEST_SKIP() << "art folder not found or empty: " << kArt << " (set WISHLIZT_ART_DIR)";
  for (const fs::path& file : files) {
    testing::TestDoor door;
    useCallerCharset(door.run, LinkCharset::Utf8);
    clearScreen(door.run);
    showFile(door.run, file.string());
    testing::VirtualTerminal terminal;
    terminal.lightDefaults();
    terminal.feed(door.fake.link.sent);
    EXPECT_EQ(terminal.defaultColouredCells(), "") << file.filename();
  }
}

// Art that uses NULs as blanks (an 80 x 25 screen of glyphs and NULs, no
// line ends) looks on a UTF-8 caller's terminal as on the local screen. The
// PC wraps at once, so its last glyph scrolls the local screen one row up.
TEST(CallerScreen, NulCellsAreBlanks) {
  const fs::path file = kArt / "ansilove_andyh-ansilove.ans";
  if (!fs::exists(file)) GTEST_SKIP() << "art file not found: " << file << " (set WISHLIZT_ART_DIR)";
  const std::string art = testing::TempBoard::read(file);
  ASSERT_NE(art.find('\0'), std::string::npos);

  LocalScreenEmulator emu;
  emu.avatarCaller = false;
  initLocalScreen(emu, kScreenRows);
  ScreenBuffer local;
  interpret(emu, local, art);

  CharsetState state;
  std::string utf8;
  translateToUtf8(state, art, utf8);
  testing::VirtualTerminal terminal;
  terminal.feed(utf8);

  for (int row = 1; row < kScreenRows; ++row) {
    std::string want;
    for (int col = 1; col <= kScreenCols; ++col) {
      const uint8_t ch = local.at(row, col).ch;
      want += ch == 0 ? std::string(" ") : cp437ToUtf8(ch);
    }
    EXPECT_EQ(terminal.row(row + 1), want) << "row " << row;
  }
}

// A 256-colour or 24-bit code in REQUEST.ANS: the door's codes for the wall
// that follows are those the PC's reading of the same numbers gives (38;5;11
// has a 5, blink; 38;2;0;128;255 a 0, the reset), whatever the caller's
// terminal made of the colour.
TEST(CallerScreen, TheWallAfterAnExtendedColour) {
  const auto callFor = [](const std::string& lastCode) {
    testing::BoardRun board;
    for (const char* name : {"INFO.ANS", "REQ.DAT", "WISH.CFG"}) fs::copy_file(kData / name, name);
    const std::string screen = testing::TempBoard::read(kData / "REQUEST.ANS") + lastCode;
    board.write("REQUEST.ANS", screen);
    board.typeAfter("see the wishes", "\r");
    board.fake.link.when("Want to add a request?", [&board] { board.fake.link.feed("\r"); });
    EXPECT_EQ(board.run(), 0);
    const std::string& sent = board.sent();
    const size_t at = sent.find(screen);
    EXPECT_NE(at, std::string::npos) << "the screen went out";
    return at == std::string::npos ? std::string() : sent.substr(at + screen.size());
  };
  const struct {
    std::string extended, asThePcReadsIt;
  } cases[] = {
      {"\x1b[38;5;11m", "\x1b[5m"},
      {"\x1b[1;38;5;11m", "\x1b[1;5m"},
      {"\x1b[38;2;0;128;255m", "\x1b[0m"},
      {"\x1b[48;2;255;85;0m", "\x1b[0m"},
  };
  for (const auto& c : cases) {
    const std::string wall = callFor(c.extended);
    EXPECT_TRUE(wall == callFor(c.asThePcReadsIt))
        << ::testing::PrintToString(c.extended) << " then " << ::testing::PrintToString(wall.substr(0, 40));
    EXPECT_NE(wall.find("\x1b[1m"), std::string::npos) << "the light blue rows still ask for bright";
  }
}

}  // namespace
}  // namespace wishlizt
