#include "widgets/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wishlizt {
namespace {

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
