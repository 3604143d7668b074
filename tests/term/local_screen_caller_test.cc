// Start-up tells the local screen which terminal the caller has, so the
// sysop sees what that terminal shows: AVATAR acts only for an AVATAR caller.
#include <gtest/gtest.h>

#include <string>

#include "door/defaults.h"
#include "door/startup.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "term/output.h"

namespace wishlizt {
namespace {

TEST(LocalScreenCaller, AvatarActsForAnAvatarCallerOnly) {
  const struct {
    const char* what;
    const char* ansiFlag;
    int16_t avatarSwitch;  // DoorSetting::AvatarLocal
    std::string cells;     // row 1 from column 1
    uint8_t attr;
  } kCases[] = {
      {"ANSI caller: 22 is a glyph", "1", 1,
       "\x16\x01\x1f"
       "A",
       7},
      {"ANSI caller, switch off: still a glyph", "1", 0,
       "\x16\x01\x1f"
       "A",
       7},
      {"AVATAR caller: a command", "2", 1, "A", 0x1F},
      {"AVATAR caller, switch off: the lead-in is dropped", "2", 0,
       "\x01\x1f"
       "A",
       7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::FakePlatform fake;
    Session run{fake.platform()};
    run.caller = {"Anne", "2400 Baud", "1", "20", "10", c.ansiFlag, ""};
    auto settings = defaultDoorSettings();
    settings[tableIndex(DoorSetting::AvatarLocal)] = c.avatarSwitch;
    testing::initForCaller(run, settings);
    sendTextQuiet(run, "\x1b[0m\x1b[H\x16\x01\x1f"
                       "A");
    const ScreenBuffer& screen = run.console().screen();
    for (size_t i = 0; i < c.cells.size(); ++i) {
      EXPECT_EQ(screen.at(1, static_cast<int>(i) + 1).ch, static_cast<uint8_t>(c.cells[i])) << "column " << i + 1;
    }
    EXPECT_EQ(screen.at(1, static_cast<int>(c.cells.size())).attr, c.attr);
  }
}

}  // namespace
}  // namespace wishlizt
