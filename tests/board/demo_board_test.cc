// The demo board in data/: its screens fit below the display hint without
// scrolling and leave the list's rows and the menu's rows clear.
#include <gtest/gtest.h>

#include "board/config.h"
#include "board/request_file.h"
#include "board/temp_board.h"
#include "support/door_fixture.h"
#include "term/output.h"

namespace wishlizt {
namespace {

const std::filesystem::path kData = WISHLIZT_DATA_DIR;
// The hint takes row 1 and the two line ends move down to row 3, where the screen's own bytes
// begin.
const std::string kHintLine = "\fPress S to Stop or P to Pause\r\n\r\n";

std::string blank(size_t n) { return std::string(n, ' '); }

TEST(DemoBoard, TheRequestFileHolds22CrLfLinesAndTheConfigANukeLevel) {
  const std::string bytes = testing::TempBoard::read(kData / "REQ.DAT");
  // Parsing and formatting again gives back the same bytes only if the file is already in the
  // written form: a bare LF would return as CR LF, and a 23rd line would be lost.
  EXPECT_EQ(formatRequestList(parseRequestList(bytes, "REQ.DAT")), bytes);
  EXPECT_EQ(parseBoardConfig(testing::TempBoard::read(kData / "WISH.CFG"), "WISH.CFG").nukeLevel, "32768");
}

TEST(DemoBoard, TheInfoScreenFitsBelowTheHint) {
  testing::BoardDoor door;
  showLocal(door.run, kHintLine + testing::TempBoard::read(kData / "INFO.ANS"));
  const auto& console = door.fake.console;
  // One scrolled line would push the hint off row 1, so finding it there proves that the screen
  // fits.
  EXPECT_EQ(console.row(1).substr(0, 30), "Press S to Stop or P to Pause ") << "the screen scrolled";
  EXPECT_NE(console.row(23), blank(80)) << "its last row tells the caller to press Enter";
  EXPECT_EQ(door.run.term.screen.currentAttr, 7);
}

TEST(DemoBoard, TheRequestScreenLeavesTheListAndMenuRowsClear) {
  testing::BoardDoor door;
  showLocal(door.run, kHintLine + testing::TempBoard::read(kData / "REQUEST.ANS"));
  const auto& console = door.fake.console;
  EXPECT_EQ(console.row(1).substr(0, 30), "Press S to Stop or P to Pause ") << "the screen scrolled";
  EXPECT_EQ(console.row(7).substr(1, 4), "Wish");
  EXPECT_EQ(console.row(7).substr(48, 9), "Wished by");
  // These are the eleven list rows. Column 1 is left out, since the list is drawn from column 2
  // on; the menu rows below must be blank from column 1.
  for (int r = 8; r <= 18; ++r) EXPECT_EQ(console.row(r).substr(1), blank(79)) << "row " << r;
  for (int r = 21; r <= 23; ++r) EXPECT_EQ(console.row(r), blank(80)) << "row " << r;
  EXPECT_EQ(door.run.term.screen.currentAttr, 7);
}

TEST(DemoBoard, AWholeRunDrawsTheListIntoTheRequestScreen) {
  testing::BoardRun board;
  for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
    std::filesystem::copy_file(kData / name, name);
  }
  const RequestList list = parseRequestList(board.read("REQ.DAT"), "REQ.DAT");
  std::vector<std::string> rows;
  board.typeAfter("see the wishes", "\r");
  // The rows are copied while the menu waits, before Enter is fed, because the end of the run
  // writes over the console.
  board.fake.link.when("Want to add a request?", [&] {
    for (int r = 1; r <= 23; ++r) rows.push_back(board.fake.console.row(r));
    board.fake.link.feed("\r");
  });
  EXPECT_EQ(board.run(), 0);
  // Stops the test if the menu never came, as the indexing below would then run past the vector.
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_EQ(rows[6].substr(1, 4), "Wish");
  for (int k = 1; k <= kRequestRows; ++k) {
    const RequestEntry& e = list[static_cast<size_t>(k - 1)];
    // Request 1 is on screen row 8, which is rows[7]; request 11 is rows[17].
    const std::string& row = rows[static_cast<size_t>(6 + k)];
    EXPECT_EQ(row.substr(1, e.requestText.size()), e.requestText) << "row " << k;
    EXPECT_EQ(row.substr(48, e.authorName.size()), e.authorName) << "row " << k;
  }
}

}  // namespace
}  // namespace wishlizt
