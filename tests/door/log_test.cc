#include "door/log.h"

#include <gtest/gtest.h>

#include "support/door_fixture.h"

namespace wishlizt {
namespace {

// The caller's name is code page 437 from the drop file; the sysop's
// terminal reads UTF-8.
TEST(SysopLogLine, NamesTheCallerInUtf8) {
  testing::DoorOptions options;
  options.userName = "Jos\x82 \x9b\x1b";
  testing::TestDoor door(options);
  sysopLog(door.run, LogLevel::Notice, "what happened");
  ASSERT_EQ(door.fake.log.lines.size(), 1u);
  const std::string& line = door.fake.log.lines[0].second;
  EXPECT_EQ(line.rfind("board ", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.find(", caller ")), ", caller Jos\xc3\xa9 \xc2\xa2\x1b: what happened");
}

}  // namespace
}  // namespace wishlizt
