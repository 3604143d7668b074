/*
 * Checks the text helpers on small inputs: setting the case of a name, reading a number from the
 * front of a text, writing one, and cutting a line at a separator. Where a test walks a table, a
 * failed row shows its input or its label.
 */
#include "run/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wishlizt {
namespace {

// A letter is raised at the start and after a blank, a dot, a hyphen or an apostrophe, and lowered
// elsewhere. A digit or a high byte opens no word: 1ST gives 1st.
TEST(ProperName, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"JOHN O'BRIEN-SMITH", "John O'Brien-Smith"},
      {"ANNE-MARIE DE LA TOUR", "Anne-Marie De La Tour"},
      {"mcdonald", "Mcdonald"},
      {"j.r. EWING", "J.R. Ewing"},
      {"", ""},
      {"  x", "  X"},
      {"\x8E\x84VERT \x99X", "\x8E\x84vert \x99x"},  // code page 437 letters stay as they are
      {"1ST-PLACE", "1st-Place"},
  };
  for (const Case& c : cases) EXPECT_EQ(properName(c.in), c.out) << c.in;
}

// Reading stops at the first character that does not fit and keeps what it has: &H1G gives 1. With
// no digit read the result is 0, and a value too large stops at INT32_MAX.
TEST(ParseNumber, Table) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"1", 1},
      {"COM1", 0},
      {" 45", 45},
      {"2400 Baud", 2400},
      {"", 0},
      {"-12", -12},
      {"  -7x", -7},
      {"-", 0},
      {"--1", 0},
      {"+5", 0},
      {"&H1F", 31},
      {"&hff", 255},
      {"&Xa0", 160},
      {"&H", 0},
      {"&", 0},
      {"&H1G", 1},
      {" 0045", 45},
      {"4 5", 4},
      {"99999999999", INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(OutputNumberText, PlainDecimal) {
  EXPECT_EQ(numberText(7), "7");
  EXPECT_EQ(numberText(-12), "-12");
  EXPECT_EQ(numberText(0), "0");
  EXPECT_EQ(numberText(32767), "32767");
}

// One separator makes two items, but an empty text makes none. Past maxItems the rest is dropped,
// not joined to the last item: 1;2;3;4;5 with 3 ends in 3, not 3;4;5.
TEST(SplitFields, Table) {
  struct Case {
    const char* what;
    std::string text;
    char separator;
    int maxItems;
    std::vector<Text> items;
  };
  const Case cases[] = {
      {"menu keeps its blanks", " No ; Yes ; Nuke ", ';', 10, {" No ", " Yes ", " Nuke "}},
      {"trailing separator gives an empty item", "a;b;", ';', 10, {"a", "b", ""}},
      {"empty text gives nothing", "", ';', 10, {}},
      {"lone separator gives two empty items", ";", ';', 10, {"", ""}},
      {"no separator gives the whole text", "abc", ';', 10, {"abc"}},
      {"more separators than maxItems", "1;2;3;4;5", ';', 3, {"1", "2", "3"}},
      {"maxItems reached with the rest dropped", "a;b", ';', 1, {"a"}},
      {"drop-file line at blanks", "DOOR.EXE 2400 1", ' ', 3, {"DOOR.EXE", "2400", "1"}},
      {"double blank gives an empty item", "A  B", ' ', 3, {"A", "", "B"}},
      {"no room for any item", "a;b", ';', 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitFields(c.text, c.separator, c.maxItems), c.items) << c.what;
  }
}

}  // namespace
}  // namespace wishlizt
