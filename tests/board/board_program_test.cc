// The board as a program of the library: its two tables, byte for byte
// whatever the library's defaults become, and the names it goes by.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "door/defaults.h"
#include "door/options.h"

namespace wishlizt {
namespace {

TEST(BoardProgram, TheTextsAreTheBoardsByteForByte) {
  // Most of the values differ, so one that lands in the wrong entry shows. The name is expected
  // twice, inside the greeting and as an entry of its own, while "10" goes into no text.
  const CallerInfo caller{"Anne Caller", "2400 Baud", "1", "20", "10", "1", "Oslo"};
  const std::string crlf = "\r\n";
  // doorText picks a text by its index, so the order here matters as much as the bytes. The
  // library line is 27 characters and 53 spaces, 80 in total.
  const std::string expected[kDoorTextCount] = {
      "\f" + crlf + crlf + "Sysop Chat Mode Entered...",
      "\xFE ESC to End Chat Mode" + crlf,
      crlf + "Hello Anne Caller, this is the Sysop." + crlf,
      "",
      "",
      crlf + crlf + "Sysop Chat Mode Ended." + crlf,
      crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.",
      crlf + "**** User inactivity timeout, Hanging Up...",
      "ERROR: ",
      "\fPress S to Stop or P to Pause" + crlf,
      "\fPress P to Pause" + crlf,
      "P",
      "S",
      " Hanging Up...",
      "No Carrier, Communication Lost.",
      crlf + crlf + "Data file not found." + crlf,
      "  Returning to BBS...",
      "Exceeded  ",
      crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf,
      "More Y/n? ",
      "Y",
      "N",
      std::string(12, '\b'),
      " Wishlizt door library 1.11" + std::string(53, ' '),
      " Paused   ",
      crlf + "The Sysop has shelled to DOS...",
      "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door",
      crlf + "The Sysop has Returned from DOS, Thanks for Waiting!",
      crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf,
      "Anne Caller",
      "Oslo",
      "2400 Baud",
      "1",
      "1",
      "20",
      "Local Mode",
      " min. ",
  };
  const DoorTexts texts = boardProgram().texts(caller);
  // Failures count entries from 1: entry 1 is texts[0].
  for (int i = 0; i < kDoorTextCount; ++i) EXPECT_EQ(texts[static_cast<size_t>(i)], expected[i]) << "entry " << i + 1;
}

TEST(BoardProgram, TheSettingsAreTheBoards) {
  // Settings are looked up by index too, so the numbers must keep their places; the whole table is
  // compared at once.
  const DoorSettings expected = {55, 15, 120, 18, 72, 23, 1, 27, 1, 0, 5, 1, 120, 1, 0, 0, 1, 42, 1, 1};
  EXPECT_EQ(boardProgram().settings, expected);
}

TEST(BoardProgram, ItsNamesAndItsHelpAreTheBoards) {
  const DoorProgram board = boardProgram();
  EXPECT_EQ(board.identity.name, "wishlizt");
  EXPECT_EQ(board.identity.logIdent, "wishlizt");
  EXPECT_EQ(board.identity.monitorFolder, ".wishlizt");
  const std::string help = usageText(board.identity.name, board.description);
  // The comparison stops where the option list starts. Should "Options:" go missing, find returns
  // npos and substr hands over the whole help text instead.
  EXPECT_EQ(help.substr(0, help.find("Options:")),
            "Usage: wishlizt [OPTIONS] [--] [DROPFILE]\n"
            "A request board door. Without DROPFILE it runs in local mode on the sysop's\n"
            "terminal.\n"
            "\n");
}

}  // namespace
}  // namespace wishlizt
