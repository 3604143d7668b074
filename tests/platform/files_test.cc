#include "platform/files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::TempFolder;

TEST(Files, IsFileTakesRegularFilesOnly) {
  TempFolder folder;
  const std::string file = folder.write("DOOR.SYS", "x");
  EXPECT_TRUE(isFile(file));
  EXPECT_FALSE(isFile(folder.path().string())) << "a directory is not a file";
  EXPECT_FALSE(isFile((folder.path() / "missing").string()));
  EXPECT_FALSE(isFile(file + "/below")) << "a failing lookup counts as missing";
  EXPECT_FALSE(isFile(""));
}

TEST(Files, ReadingAMissingFileNamesIt) {
  TempFolder folder;
  const std::string missing = (folder.path() / "REQ.DAT").string();
  try {
    readWholeFile(missing);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), missing + " could not be opened: No such file or directory");
  }
}

TEST(Files, BlocksStopWhenAsked) {
  TempFolder folder;
  const std::string file = folder.write("INFO.ANS", std::string(100, 'x'));
  std::string seen;
  int blocks = 0;
  readFileBlocks(file, 30, [&](std::string_view piece) {
    seen.append(piece);
    return ++blocks < 2;
  });
  EXPECT_EQ(seen, std::string(60, 'x'));
  EXPECT_EQ(readWholeFile(file), std::string(100, 'x'));
}

}  // namespace
}  // namespace wishlizt
