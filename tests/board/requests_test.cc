// The list over the request screen, adding and nuking, in whole door runs
// and on the file afterwards.
#include "board/requests.h"

#include <gtest/gtest.h>

#include "board/temp_board.h"
#include "support/door_fixture.h"

namespace wishlizt {
namespace {

using namespace testing::expect;
using testing::BoardRun;
using testing::sampleList;

// Each blank moves the menu bar one step and Enter takes the choice: none leaves the door, one
// adds, two nuke.
const std::string kToNuke = "  \r";

// The expected list after an add. Rows 2 to 11 move up by one, the old row 1 is lost and the entry
// takes the last place. The list comes by value, so the caller's own copy stays usable as the
// state before.
RequestList added(RequestList list, RequestEntry entry) {
  for (size_t k = 1; k < list.size(); ++k) list[k - 1] = list[k];
  list.back() = std::move(entry);
  return list;
}

// The expected list after a nuke: both fields of the row, counted from 1, are replaced, and no
// other row moves.
RequestList nuked(RequestList list, int row) {
  list[static_cast<size_t>(row - 1)] = {"Nuked", "Nuked"};
  return list;
}

// Through the info screen to the menu, then `keys` at the menu.
void toMenu(BoardRun& board, const std::string& keys) {
  // This only registers answers; nothing is typed until board.run(). Several answers to the same
  // prompt are used in the order they were registered, so a test that returns to the menu adds
  // another one for "Want to add a request?" after this call.
  board.typeAfter("INFO SCREEN", "\r");
  board.typeAfter("Want to add a request?", keys);
}

TEST(RequestAdd, TheOldestRowDropsAndTheNewRequestIsRow11) {
  BoardRun board;
  board.install();
  toMenu(board, " \r");
  board.typeAfter("Describe your request: ", "New idea\r");
  EXPECT_EQ(board.run(), 0);
  // The whole output is compared, so a single extra byte fails. kEnd directly follows the prompt:
  // an add ends the run and does not go back to the menu.
  EXPECT_EQ(board.sent(),
            opening() + requestScreen(sampleList()) + menu() + barStep(1) + describePrompt(true, "New idea") + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Test Caller", "New idea"})));
}

TEST(RequestAdd, TheTextIsStoredExactlyAsTyped) {
  struct Case {
    const char* what;
    std::string typed;
    std::string echoed;  // also what is stored
  };
  const std::string fortySix(46, 'x');
  // An entry holds at most 46 bytes: of the 48 typed in the first case, "yz" is neither echoed nor
  // stored. Blanks alone count as text and are kept, unlike an empty entry, which is asked for
  // again.
  const Case cases[] = {
      {"46 bytes, the 47th ignored", fortySix + "yz\r", fortySix},
      {"commas and quotes", "Jo, \"the\" game , \"\r", "Jo, \"the\" game , \""},
      {"only blanks", "   \r", "   "},
      {"code page 437 bytes", "\xB0\xB1\xB2 \xDB\r", "\xB0\xB1\xB2 \xDB"},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install();
    toMenu(board, " \r");
    board.typeAfter("Describe your request: ", c.typed);
    EXPECT_EQ(board.run(), 0) << c.what;
    EXPECT_EQ(board.sent(),
              opening() + requestScreen(sampleList()) + menu() + barStep(1) + describePrompt(true, c.echoed) + kEnd)
        << c.what;
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Test Caller", c.echoed}))) << c.what;
  }
}

TEST(RequestAdd, AnEmptyEntryIsAskedForAgainAtRow23) {
  BoardRun board;
  board.install();
  toMenu(board, " \r");
  // Three answers for one prompt, used one after the other: two empty entries, then a real one.
  // The first asking is drawn with describePrompt(true, ...), each repeat with false, and nothing
  // is stored until "ok".
  board.typeAfter("Describe your request: ", "\r");
  board.typeAfter("Describe your request: ", "\r");
  board.typeAfter("Describe your request: ", "ok\r");
  EXPECT_EQ(board.run(), 0);
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + describePrompt(true, "") +
                              describePrompt(false, "") + describePrompt(false, "ok") + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Test Caller", "ok"})));
}

TEST(RequestAdd, TheAuthorIsTheCallersNameByteForByte) {
  BoardRun board;
  board.install();
  toMenu(board, " \r");
  board.typeAfter("Describe your request: ", "x\r");
  // The drop file's name after start-up's capitals: blanks and bytes kept.
  EXPECT_EQ(board.run("JO  \x84"
                      "BERG-LEE"),
            0);
  // A capital stays after a blank or a hyphen, but the letter after byte \x84 becomes small. The
  // literal is split there because "b" and "e" are hex digits and would be read as part of the
  // escape.
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Jo  \x84"
                                                                          "berg-Lee",
                                                                          "x"})));
}

TEST(RequestAdd, AppendsToTheFileAsItIsWhenTheCallerHasTyped) {
  BoardRun board;
  board.install();
  toMenu(board, " \r");
  // Another node adds while this caller types.
  const RequestList other = added(sampleList(), {"Other Node", "theirs"});
  // The file changes after the prompt is out and before the answer arrives. An add that used the
  // list read for the screen would write "theirs" away; the expected file has both new requests
  // and has lost the two oldest.
  board.fake.link.when("Describe your request: ", [&] {
    board.write("REQ.DAT", formatRequestList(other));
    board.fake.link.feed("mine\r");
  });
  EXPECT_EQ(board.run(), 0);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(other, {"Test Caller", "mine"})));
}

TEST(RequestAdd, HandMadeFilesAreReadLineByLineAndWrittenBackAs22CrLfLines) {
  std::string lf, cr;
  for (const RequestEntry& row : sampleList()) {
    lf += row.authorName + "\n" + row.requestText + "\n";
    cr += row.authorName + "\r" + row.requestText + "\r";
  }
  const std::pair<const char*, std::string> cases[] = {
      {"23 lines", formatRequestList(sampleList()) + "Line 23\r\n"},
      {"bare LF", lf},
      {"bare CR", cr},
      {"no end on the last line",
       formatRequestList(sampleList()).substr(0, formatRequestList(sampleList()).size() - 2)},
  };
  for (const auto& [what, bytes] : cases) {
    BoardRun board;
    board.install();
    board.write("REQ.DAT", bytes);
    toMenu(board, " \r");
    board.typeAfter("Describe your request: ", "N\r");
    EXPECT_EQ(board.run(), 0) << what;
    EXPECT_EQ(board.sent(),
              opening() + requestScreen(sampleList()) + menu() + barStep(1) + describePrompt(true, "N") + kEnd)
        << what;
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Test Caller", "N"}))) << what;
  }
}

TEST(RequestAdd, ThroughALinkTheSharedFileIsRewrittenAndTheLinkStays) {
  BoardRun board;
  board.install();
  std::filesystem::create_directory("shared");
  // The file has to move away before the link can take its name. The link's target is relative to
  // the folder the link is in.
  std::filesystem::rename("REQ.DAT", "shared/REQ.DAT");
  std::filesystem::create_symlink("shared/REQ.DAT", "REQ.DAT");
  toMenu(board, " \r");
  board.typeAfter("Describe your request: ", "linked\r");
  EXPECT_EQ(board.run(), 0);
  // Renaming a new file over REQ.DAT itself would replace the link and leave the shared file with
  // the old list, so both the link and the target's content are checked.
  EXPECT_TRUE(std::filesystem::is_symlink("REQ.DAT"));
  EXPECT_EQ(board.read("shared/REQ.DAT"), formatRequestList(added(sampleList(), {"Test Caller", "linked"})));
}

TEST(RequestAdd, CrOrLfInTheCallersNameBecomesABlank) {
  testing::TempBoard folder;
  folder.write("REQ.DAT", formatRequestList(sampleList()));
  testing::BoardDoor door;
  // The name is set directly on the caller and addRequest is called without the start-up and the
  // menu, so the CR and LF reach it unchanged.
  door.run.caller.userName = "Raw\rPc\nName";
  door.fake.link.feed("idea\r");
  // A finished add ends the door instead of returning, which is why the call goes through
  // endStatus; 0 is a normal end.
  EXPECT_EQ(testing::endStatus(door.run, [&] { addRequest(door.run); }), 0);
  EXPECT_EQ(folder.read("REQ.DAT"), formatRequestList(added(sampleList(), {"Raw Pc Name", "idea"})));
}

TEST(RequestList, IsDrawnOverTheScreenWithoutClearingOrCutting) {
  struct Case {
    const char* what;
    RequestList list;
  };
  RequestList longName = sampleList();
  // 40 bytes from column 49 on, where only 32 columns are left up to column 80. The eight bytes of
  // OVERFLOW must still be sent.
  longName[4].authorName = std::string(32, 'n') + "OVERFLOW";
  const Case cases[] = {
      {"22 empty lines", RequestList{}},
      {"a name longer than 32 bytes", longName},
      {"nuked rows", nuked(nuked(sampleList(), 1), 11)},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install(c.list);
    toMenu(board, "\r");
    EXPECT_EQ(board.run(), 0) << c.what;
    EXPECT_EQ(board.sent(), opening() + requestScreen(c.list) + menu() + kEnd) << c.what;
  }
}

TEST(RequestList, ALongNameRunsOnIntoTheNextRowOnTheLocalScreen) {
  testing::TempBoard folder;
  testing::BoardDoor door;
  RequestList list = sampleList();
  list[4].authorName = std::string(32, 'n') + "OVERFLOW";
  drawRequestList(door.run, list);
  // Row 12 is full from column 49; the rest wraps onto row 13, where row 6's
  // text is then drawn from column 2.
  EXPECT_EQ(door.fake.console.row(12).substr(48), std::string(32, 'n'));
  // OVERFLOW fills columns 1 to 8 of row 13, then "A6" is drawn from column 2 over its V and E,
  // which leaves "OA6RFLOW".
  EXPECT_EQ(door.fake.console.row(13).substr(0, 8), "OA6RFLOW");
  EXPECT_EQ(door.fake.console.row(13).substr(48, 8), "Author 6");
}

TEST(RequestNuke, TheCallersOwnRowBecomesNukedAndTheScreenComesBack) {
  BoardRun board;
  board.install();
  toMenu(board, kToNuke);
  board.typeAfter("What row (1-11) ", "3\r");
  // A nuke returns to the menu, so a second answer is needed to leave; without it the run would
  // still be waiting there.
  board.typeAfter("Want to add a request?", "\r");
  EXPECT_EQ(board.run("Author 3"), 0);
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) + rowPrompt("3") +
                              requestScreen(nuked(sampleList(), 3)) + menu() + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(nuked(sampleList(), 3)));
}

TEST(RequestNuke, SomeoneElsesRowIsRefusedAndTheListStays) {
  struct Case {
    const char* what;
    RequestList list;
  };
  RequestList upper = sampleList();
  // Row 4 now carries the caller's name in capitals. It must still be refused, as the owner is
  // compared byte for byte.
  upper[3].authorName = "AUTHOR 3";
  const Case cases[] = {
      {"another author", sampleList()},
      {"the same name in other capitals", upper},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install(c.list);
    toMenu(board, kToNuke);
    board.typeAfter("What row (1-11) ", "4\r");
    // The "x" is not Enter, so it must neither end the pause nor be echoed; only the Enter after
    // it brings the request screen back.
    board.typeAfter("Press [Enter]", "x\r");
    board.typeAfter("Want to add a request?", "\r");
    EXPECT_EQ(board.run("Author 3"), 0) << c.what;
    EXPECT_EQ(board.sent(), opening() + requestScreen(c.list) + menu() + barStep(1) + barStep(2) + rowPrompt("4") +
                                "Not your request!\r\n" + kEnterLine + requestScreen(c.list) + menu() + kEnd)
        << c.what;
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(c.list)) << c.what;
  }
}

TEST(RequestNuke, TheNukeRightIsTheLevelTextExactly) {
  struct Case {
    const char* level;
    const char* wishCfg;
    bool right;
  };
  // Row 7 belongs to somebody else, so only the level decides here. The item is trimmed before the
  // comparison, so "  100  ," matches 100, while a leading zero on either side makes the texts
  // differ.
  const Case cases[] = {
      {"100", "100, sysop\r\n", true}, {"0100", "100, sysop\r\n", false}, {"101", "100, sysop\r\n", false},
      {"100", "  100  ,\r\n", true},   {"100", "0100\r\n", false},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install(sampleList(), c.wishCfg);
    toMenu(board, kToNuke);
    board.typeAfter("What row (1-11) ", "7\r");
    // The pause comes only with a refusal, so only then is there a prompt to answer.
    if (!c.right) board.typeAfter("Press [Enter]", "\r");
    board.typeAfter("Want to add a request?", "\r");
    EXPECT_EQ(board.run("Test Caller", c.level), 0) << c.level << " / " << c.wishCfg;
    const RequestList after = c.right ? nuked(sampleList(), 7) : sampleList();
    const std::string refusal = c.right ? "" : "Not your request!\r\n" + kEnterLine;
    EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) +
                                rowPrompt("7") + refusal + requestScreen(after) + menu() + kEnd)
        << c.level << " / " << c.wishCfg;
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(after)) << c.level << " / " << c.wishCfg;
  }
}

TEST(RequestNuke, OnlyTheTextsOneToElevenNameARow) {
  struct Case {
    std::string typed;
    std::string echoed;
    int row;  // 0: no row
  };
  // "03" and " 3" name no row although they would convert to 3. The prompt takes two bytes, so
  // "123" becomes "12", which is no row either. A text without a row brings the screen back with
  // no message and no pause.
  const Case cases[] = {
      {"\r", "", 0},   {"0\r", "0", 0},   {"12\r", "12", 0},  {"03\r", "03", 0}, {" 3\r", " 3", 0},
      {"x\r", "x", 0}, {"-1\r", "-1", 0}, {"11\r", "11", 11}, {"1\r", "1", 1},   {"123\r", "12", 0},
  };
  for (const Case& c : cases) {
    BoardRun board;
    board.install();
    toMenu(board, kToNuke);
    board.typeAfter("What row (1-11) ", c.typed);
    board.typeAfter("Want to add a request?", "\r");
    // With level 100 this caller may nuke anybody's row, so a row that stays can only be due to
    // the typed text.
    EXPECT_EQ(board.run("Test Caller", "100"), 0) << c.echoed;
    const RequestList after = c.row ? nuked(sampleList(), c.row) : sampleList();
    EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) +
                                rowPrompt(c.echoed) + requestScreen(after) + menu() + kEnd)
        << c.echoed;
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(after)) << c.echoed;
  }
  for (const char* text : {"1", "2", "9", "10", "11"}) EXPECT_EQ(requestRowNumber(text), std::stoi(text));
}

TEST(RequestNuke, EveryNukeReadsTheFilesAnew) {
  BoardRun board;
  board.install();
  // While the first row number is typed another node changes row 1; the
  // sysop then lowers the nuke level to this caller's.
  RequestList other = sampleList();
  // Only row 1 differs from what was shown; row 3 is unchanged, so the first nuke may go ahead and
  // must keep the other node's change.
  other[0] = {"Other Node", "changed"};
  toMenu(board, kToNuke);
  board.fake.link.when("What row (1-11) ", [&] {
    board.write("REQ.DAT", formatRequestList(other));
    board.fake.link.feed("3\r");
  });
  // Used at the second menu, as toMenu has already answered the first. The new level is in place
  // before row 7 is asked for.
  board.fake.link.when("Want to add a request?", [&] {
    board.write("WISH.CFG", "10, now everyone\r\n");
    board.fake.link.feed(kToNuke);
  });
  board.typeAfter("What row (1-11) ", "7\r");
  board.typeAfter("Want to add a request?", "\r");
  // The first nuke works because the caller wrote row 3. Row 7 is not theirs, so the second works
  // only if WISH.CFG is read again and its 10 matches the caller's level.
  EXPECT_EQ(board.run("Author 3", "10"), 0);
  const RequestList first = nuked(other, 3);
  const RequestList second = nuked(first, 7);
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) + rowPrompt("3") +
                              requestScreen(first) + menu() + barStep(1) + barStep(2) + rowPrompt("7") +
                              requestScreen(second) + menu() + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(second));
}

TEST(RequestNuke, ARowChangedByAnotherNodeSinceItWasShownIsLeftAlone) {
  BoardRun board;
  board.install();
  // Another node adds while the row number is typed: every row moves up.
  const RequestList other = added(sampleList(), {"Other Node", "theirs"});
  toMenu(board, kToNuke);
  // The caller picks row 3 as they saw it, their own. After the shift their request is row 2 and
  // row 3 holds Author 4's.
  board.fake.link.when("What row (1-11) ", [&] {
    board.write("REQ.DAT", formatRequestList(other));
    board.fake.link.feed("3\r");
  });
  board.typeAfter("Want to add a request?", "\r");
  EXPECT_EQ(board.run("Author 3"), 0);
  // The row no longer matches the one shown, so nothing is nuked. No refusal or pause appears
  // either; the new list is drawn at once for the caller to choose again.
  EXPECT_EQ(board.sent(), opening() + requestScreen(sampleList()) + menu() + barStep(1) + barStep(2) + rowPrompt("3") +
                              requestScreen(other) + menu() + kEnd);
  EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(other));
}

TEST(RequestNuke, ACallerWhoseNameHadACrOwnsTheRowsStoredUnderIt) {
  testing::TempBoard folder;
  RequestList list = sampleList();
  // The name as an add would have stored it, with the CR turned into a blank. The caller's name
  // needs the same change before the comparison, or they could not remove their own request.
  list[1].authorName = "Raw Pc Name";
  folder.write("REQ.DAT", formatRequestList(list));
  folder.write("WISH.CFG", "100\r\n");
  testing::BoardDoor door;
  door.run.caller.userName = "Raw\rPc Name";
  door.fake.link.feed("2\r");
  // The list passed in stands for what the caller saw. It has to equal the file written above, or
  // the row would count as changed and be left alone.
  nukeRequest(door.run, list);
  EXPECT_EQ(folder.read("REQ.DAT"), formatRequestList(nuked(list, 2)));
}

}  // namespace
}  // namespace wishlizt
