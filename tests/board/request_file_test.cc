// REQ.DAT's own format: 22 lines as eleven rows of two fields.
#include "board/request_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/temp_board.h"

namespace wishlizt {
namespace {

using testing::sampleList;

// Gives n numbered lines, so a parsed field shows which line it came from: lines(2) is
// "L1\r\nL2\r\n".
std::string lines(int n, std::string_view end = "\r\n") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "L" + std::to_string(i) + std::string(end);
  return out;
}

TEST(RequestFileParse, LineEndsOfEveryKindGiveTheSameRows) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The mixed case takes L1 to L10 with bare LF, then cuts the 41 bytes of the first ten CR LF
  // lines off lines(22), which leaves L11 to L22.
  const Case cases[] = {
      {"CR LF", lines(22)},
      {"bare LF", lines(22, "\n")},
      {"bare CR", lines(22, "\r")},
      {"last line without an end", lines(21) + "L22"},
      {"23 lines, the last never read", lines(22) + "L23\r\n"},
      {"mixed ends", lines(10, "\n") + lines(22).substr(lines(10).size())},
  };
  for (const Case& c : cases) {
    const RequestList list = parseRequestList(c.bytes, "REQ.DAT");
    EXPECT_EQ(list[0], (RequestEntry{"L1", "L2"})) << c.what;
    EXPECT_EQ(list[5], (RequestEntry{"L11", "L12"})) << c.what;
    EXPECT_EQ(list[10], (RequestEntry{"L21", "L22"})) << c.what;
  }
}

TEST(RequestFileParse, FieldsAreWholeLinesByteForByte) {
  std::string bytes = "  Jo, \"the\" Caller \r\n\x01\xB0, \"quoted\" ,\r\n";
  // Two filled lines and twenty empty ones make the 22 that the parser needs; an empty line is a
  // valid field.
  for (int i = 0; i < 20; ++i) bytes += "\r\n";
  const RequestList list = parseRequestList(bytes, "REQ.DAT");
  EXPECT_EQ(list[0].authorName, "  Jo, \"the\" Caller ");
  EXPECT_EQ(list[0].requestText, "\x01\xB0, \"quoted\" ,");
  EXPECT_EQ(list[1], RequestEntry{});
  EXPECT_EQ(formatRequestList(list), bytes);
}

TEST(RequestFileParse, AShortFileIsARunTimeFailureNamingIt) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // The number is the count of lines found. With 21 lines the last row has its author but no text,
  // and the whole file is still refused.
  const Case cases[] = {
      {"", "REQ.DAT ends at line 0 where 22 lines are needed"},
      {lines(9), "REQ.DAT ends at line 9 where 22 lines are needed"},
      {lines(21), "REQ.DAT ends at line 21 where 22 lines are needed"},
  };
  for (const Case& c : cases) {
    try {
      parseRequestList(c.bytes, "REQ.DAT");
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RequestFileParse, ALineOverTheBoundIsARunTimeFailureAndOneAtItIsKept) {
  const std::string atBound(kMaxRequestLineBytes, 'x');
  EXPECT_EQ(parseRequestList(lines(3) + atBound + "\r\n" + lines(18), "REQ.DAT")[1].requestText, atBound);
  try {
    parseRequestList(lines(3) + atBound + "y" + lines(18), "REQ.DAT");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "REQ.DAT line 4 is longer than 65536 bytes");
  }
  // Past line 22 nothing counts, however long.
  EXPECT_EQ(parseRequestList(lines(22) + atBound + atBound, "REQ.DAT")[10], (RequestEntry{"L21", "L22"}));
}

TEST(RequestFileFormat, CrAndLfInAFieldBecomeBlanksSoTheFileKeeps22Lines) {
  RequestList list = sampleList();
  list[3] = {"Pc\rBoard\nName", "two\r\nlines"};
  const Text bytes = formatRequestList(list);
  const RequestList back = parseRequestList(bytes, "REQ.DAT");
  // Each byte is replaced by one blank, so a CR LF pair leaves two and the field keeps its length.
  EXPECT_EQ(back[3], (RequestEntry{"Pc Board Name", "two  lines"}));
  EXPECT_EQ(back[4], list[4]);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 22);
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "A11\r\n");
}

}  // namespace
}  // namespace wishlizt
