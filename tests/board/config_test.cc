/*
 * Feeds parseBoardConfig raw bytes and checks the nuke level it takes from the first item, then
 * checks holdsNukeRight, which compares that level with the caller's security level. Both work on
 * strings in memory, so no board folder is set up here. The name passed to the parser comes back
 * in its error text.
 */
#include "board/config.h"

#include <gtest/gtest.h>

namespace wishlizt {
namespace {

TEST(BoardConfigParse, TheFirstItemIsTheLevel) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string level;
  };
  const Case cases[] = {
      {"level, comma, comment", "100, the sysop's level\r\nmore\r\n", "100"},
      {"blanks before", "   100\r\n", "100"},
      {"a tab before", "\t100\r\n", "100"},
      {"blanks before the comma", "100  \t, x\r\n", "100"},
      {"blanks before the line end", "100   \r\n", "100"},
      {"no line end", "100", "100"},
      {"bare LF", "100\nx", "100"},
      {"quoted: commas and blanks kept", "  \" 1,00 \" , x\r\n", " 1,00 "},
      {"quoted without its closing quote", "\"100, x\r\n200\r\n", "100, x"},
      {"empty lines before it are skipped", "\r\n   \r\n\n200,x\r\n", "200"},
      {"leading zero kept", "0100\r\n", "0100"},
      {"an empty item", ", no level\r\n", ""},
      {"an empty quoted item", "\"\"\r\n", ""},
      {"over 255 bytes, kept whole", std::string(300, '7') + "\r\n", std::string(300, '7')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseBoardConfig(c.bytes, "WISH.CFG").nukeLevel, c.level) << c.what;
  }
}

TEST(BoardConfigParse, AFileWithNoItemIsARunTimeFailure) {
  // None of these three holds an item, so the parser throws. A line that starts with a comma is
  // different: it has an item, an empty one, and gives an empty level.
  for (const std::string bytes : {"", "\r\n", "  \r\n\t\r\n"}) {
    try {
      parseBoardConfig(bytes, "WISH.CFG");
      ADD_FAILURE() << "no failure for \"" << bytes << "\"";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "WISH.CFG is empty");
    }
  }
}

TEST(BoardConfigNukeRight, TheLevelsAreComparedAsTexts) {
  struct Case {
    const char* callerLevel;
    const char* nukeLevel;
    bool right;
  };
  // Equal texts give the right, with one exception: an empty nuke level matches nobody, not even a
  // caller whose own level is empty.
  const Case cases[] = {
      {"100", "100", true},  {"0100", "100", false}, {"101", "100", false},
      {"100 ", "100", false}, {"", "", false},        {"10", "", false},
  };
  for (const Case& c : cases) {
    CallerInfo caller;
    caller.securityLevel = c.callerLevel;
    EXPECT_EQ(holdsNukeRight(caller, BoardConfig{c.nukeLevel}), c.right)
        << "\"" << c.callerLevel << "\" vs \"" << c.nukeLevel << "\"";
  }
}

}  // namespace
}  // namespace wishlizt
