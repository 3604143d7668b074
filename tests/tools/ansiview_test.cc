// The screen preview tool, run as sysops run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using wishlizt::testing::ProgramResult;
using wishlizt::testing::runProgram;

const std::string kSmall = std::string(WISHLIZT_FIXTURES) + "/ansiview/small.ans";

std::string attrRow(const std::string& start, int len) {
  std::string row = start;
  while (row.size() < static_cast<size_t>(len) * 2) row += "07";
  return row + "\n";
}

TEST(Ansiview, ShowsTextAndAttributes) {
  // Bright yellow on blue "Hi", a blank, a full block and a light shade; on
  // row 3 an AVATAR attribute and a repeat.
  const std::string text = "Hi \xE2\x96\x88\xE2\x96\x91\n\n    ok---\n";
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {kSmall, "--rows", "3", "--attrs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text + attrRow("1E1E", 80) + attrRow("", 80) + attrRow("070707071E1E1E1E1E", 80));
  EXPECT_EQ(r.err, "");

  const ProgramResult plain = runProgram(WISHLIZT_ANSIVIEW, {"--rows", "3", kSmall});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, text);
}

TEST(Ansiview, DefaultsToTwentyFiveRows) {
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {kSmall});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hi \xE2\x96\x88\xE2\x96\x91\n\n    ok---\n" + std::string(22, '\n'));
}

TEST(Ansiview, RendersArt) {
  const fs::path art = fs::path(WISHLIZT_ART_DIR) / "x84_tetris.ans";
  if (!fs::exists(art)) GTEST_SKIP() << "art file not found: " << art.string() << " (set WISHLIZT_ART_DIR)";
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {art.string(), "--attrs"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 50u);
  EXPECT_NE(r.out.find("move block"), std::string::npos);
}

TEST(Ansiview, ClearErrors) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"no file", {}, "usage: ansiview FILE"},
      {"rows missing", {kSmall, "--rows"}, "--rows needs a number"},
      {"rows 0", {kSmall, "--rows", "0"}, "1 to 25"},
      {"rows 26", {kSmall, "--rows", "26"}, "1 to 25"},
      {"rows not a number", {kSmall, "--rows", "2x"}, "1 to 25"},
      {"unknown option", {kSmall, "--colour"}, "unknown option --colour"},
      {"two files", {kSmall, kSmall}, "only one file"},
      {"missing file", {"/nonexistent/screen.ans"}, "cannot read /nonexistent/screen.ans"},
      {"a folder", {WISHLIZT_FIXTURES}, "cannot read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace wishlizt
