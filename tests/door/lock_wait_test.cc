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

// Each turn sleeps (in the fake's time) until the clock or the line is due.
TEST(LockWait, MoreThanFiveSecondsIsToldOnceMidnightOrNot) {
  struct Case {
    const char* what;
    TickCount start;  // the tick count at the first turn
  };
  const Case cases[] = {
      {"in the day", TickCount{1000}},
      {"across midnight", TickCount{kBiosTicksPerDay} + -seconds(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDoor door;
    door.fake.clock.ticks = c.start;
    door.run.term.status.startTicks = c.start.sinceMidnight();
    const LockWait wait = lockWait(door.run);
    Ticks entered;
    for (int turn = 0; turn < 1000 && warnings(door) == 0; ++turn) {
      entered = door.fake.clock.ticks.since(c.start);
      wait("/board/.LIST.DAT.lock", -1);
    }
    ASSERT_EQ(warnings(door), 1);
    EXPECT_GE(entered, seconds(5)) << "not before 5 s";
    EXPECT_LT(entered, seconds(6)) << "woken when due";
    EXPECT_NE(door.fake.log.lines.back().second.find(
                  ": waiting more than 5 s for the lock /board/.LIST.DAT.lock, which another process holds"),
              std::string::npos)
        << door.fake.log.lines.back().second;
    door.fake.clock.advance(seconds(60));
    for (int turn = 0; turn < 5; ++turn) wait("/board/.LIST.DAT.lock", -1);
    EXPECT_EQ(warnings(door), 1) << "told once";
    EXPECT_EQ(door.fake.host.wakeFd, -1) << "the descriptor is the wait's alone";
  }
}

// The lock taken while the door sleeps ends its sleep at once; the caller's
// type-ahead neither ends it nor is taken.
TEST(LockWait, OnlyTheLockTakenEndsTheSleepEarly) {
  TestDoor door;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  door.fake.link.feed("x");
  const LockWait wait = lockWait(door.run);
  TickCount before = door.fake.clock.ticks;
  wait("/board/.LIST.DAT.lock", ready[0]);
  EXPECT_NE(door.fake.clock.ticks, before) << "slept past the key";
  EXPECT_EQ(door.fake.link.received.size(), 1U);
  ASSERT_EQ(::write(ready[1], "x", 1), 1);
  before = door.fake.clock.ticks;
  wait("/board/.LIST.DAT.lock", ready[0]);
  EXPECT_EQ(door.fake.clock.ticks, before);
  ::close(ready[0]);
  ::close(ready[1]);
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
    lockLineFile("LIST.DAT", LockKind::Exclusive, [&](const std::string& lockPath, int readyFd) {
      if (++turns == 2) door.fake.link.carrier = false;
      guarded(lockPath, readyFd);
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
