// The wait for a shared file's lock during a call: the call goes on while
// another node holds the lock, and a long wait is the sysop's to know.
#include "door/lock_wait.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/door_fixture.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::TestDoor;

int warnings(const TestDoor& door) {
  int n = 0;
  for (const auto& [level, line] : door.fake.log.lines) n += level == LogLevel::Warning ? 1 : 0;
  return n;
}

TEST(LockWait, MoreThanFiveSecondsIsToldOnceMidnightOrNot) {
  struct Case {
    const char* what;
    TickCount start;    // the tick count at the first turn
    int32_t toldAfter;  // turns of one second each before the line
  };
  const Case cases[] = {
      {"in the day", TickCount{1000}, 5},
      {"across midnight", TickCount{kBiosTicksPerDay} + -seconds(2), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDoor door;
    door.fake.clock.ticks = c.start;
    door.run.term.status.startTicks = c.start.sinceMidnight();
    const LockWait wait = lockWait(door.run);
    wait("/board/.LIST.DAT.lock");
    for (int turn = 1; turn <= c.toldAfter; ++turn) {
      EXPECT_EQ(warnings(door), 0) << "turn " << turn;
      door.fake.clock.advance(seconds(1));
      wait("/board/.LIST.DAT.lock");
    }
    ASSERT_EQ(warnings(door), 1);
    EXPECT_NE(door.fake.log.lines.back().second.find(
                  ": waiting more than 5 s for the lock /board/.LIST.DAT.lock, which another process holds"),
              std::string::npos)
        << door.fake.log.lines.back().second;
    door.fake.clock.advance(seconds(60));
    wait("/board/.LIST.DAT.lock");
    EXPECT_EQ(warnings(door), 1) << "told once";
  }
}

// A caller gone while another node holds the lock ends the call from inside
// the wait, and the lock is never taken.
TEST(LockWait, TheGuardsEndTheCallWhileTheLockIsHeldElsewhere) {
  testing::WorkFolder folder;
  testing::WorkFolder::write("LIST.DAT", "a\r\n");
  const int held = ::open(".LIST.DAT.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TestDoor door;
  int turns = 0;
  const LockWait guarded = lockWait(door.run);
  try {
    lockLineFile("LIST.DAT", LockKind::Exclusive, [&](const std::string& lockPath) {
      if (++turns == 2) door.fake.link.carrier = false;
      guarded(lockPath);
    });
    ADD_FAILURE() << "the lock was taken";
  } catch (const DoorEnd& end) {
    EXPECT_EQ(end.reason, EndReason::CarrierLost);
  }
  EXPECT_EQ(turns, 2);
  ::close(held);
}

}  // namespace
}  // namespace wishlizt
