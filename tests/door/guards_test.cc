#include "door/guards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/startup.h"
#include "input/keys.h"
#include "support/door_fixture.h"
#include "term/status.h"

namespace wishlizt {
namespace {

using testing::altKey;
using testing::DoorOptions;
using testing::endStatus;
using testing::TestDoor;

// The clock field of the status row: column 72 on.
std::string clockField(const TestDoor& door) { return door.fake.console.row(25).substr(71, 9); }

TEST(CallerClock, StartsFromTheDropFileMinutes) {
  TestDoor door;
  door.fake.clock.advance(500);
  startClock(door.run);
  EXPECT_EQ(door.run.call.startTicks, 500);
  EXPECT_EQ(door.run.call.timeLimitTicks, 20 * 1092 - 18);
  refreshStatus(door.run, 1);
  EXPECT_EQ(clockField(door), " 20 min. ");
  EXPECT_EQ(minutesRemaining(door.run), 20);
  door.fake.clock.advance(1091);
  EXPECT_EQ(minutesRemaining(door.run), 20);
  door.fake.clock.advance(1);
  EXPECT_EQ(minutesRemaining(door.run), 19);
  door.fake.clock.advance(1092);
  EXPECT_EQ(minutesRemaining(door.run), 18);
}

TEST(CallerClock, MinutesThatAreNoNumberOrTooMany) {
  struct Case {
    const char* minutes;
    int32_t limit;
  };
  const Case cases[] = {{"", -18}, {"none", -18}, {"0", -18}, {"-5", -5 * 1092 - 18},
                        {"9999999", INT32_MAX}};  // kept huge, never wrapped below zero
  for (const Case& c : cases) {
    TestDoor door;
    setDoorText(door.run, DoorText::MinutesLeft, c.minutes);
    startClock(door.run);
    EXPECT_EQ(door.run.call.timeLimitTicks, c.limit) << c.minutes;
  }
}

TEST(CallerClock, PauseKeepsTheMinutesForAfterwards) {
  TestDoor door;
  startClock(door.run);
  refreshStatus(door.run, 1);
  door.fake.clock.advance(5 * 1092);
  pauseClock(door.run);
  EXPECT_EQ(door.run.call.pausedMinutes, 15);
  EXPECT_EQ(doorSetting(door.run, DoorSetting::ClockRunning), 0);
  refreshStatus(door.run, 0);
  EXPECT_EQ(clockField(door), " Paused  ");

  door.fake.clock.advance(3 * 1092);  // the pause costs nothing
  resumeClock(door.run);
  EXPECT_EQ(doorSetting(door.run, DoorSetting::ClockRunning), 1);
  EXPECT_EQ(door.run.call.timeLimitTicks - elapsedTicks(door.run), 15 * 1092 - 18);
  refreshStatus(door.run, 0);  // resume refreshes before the clock runs again
  EXPECT_EQ(clockField(door), " 15 min. ");

  // A second pause counts from the limit now in force, so the first pause's
  // minutes are not charged to the caller after all.
  door.fake.clock.advance(2 * 1092);
  EXPECT_EQ(minutesRemaining(door.run), 13);
  pauseClock(door.run);
  door.fake.clock.advance(1092);
  resumeClock(door.run);
  EXPECT_EQ(door.run.call.timeLimitTicks - elapsedTicks(door.run), 13 * 1092 - 18);
}

TEST(CallerClock, APauseKeepsEveryLimitStartUpTakes) {
  struct Case {
    const char* minutes;
    int32_t remaining, afterPause;
  };
  const Case cases[] = {
      {"32767", 32767, 32767},
      {"40000", 40000, 40000},
      {"65535", 65535, 65535},
      // Clamped to the widest limit the clock holds, counted from the call's
      // start; the three paused minutes stay spent at that ceiling.
      {"99999999", 1966561, 1966558},
  };
  for (const Case& c : cases) {
    TestDoor door(DoorOptions{.minutes = c.minutes});
    startClock(door.run);
    EXPECT_EQ(minutesRemaining(door.run), c.remaining) << c.minutes;
    pauseClock(door.run);
    door.fake.clock.advance(3 * 1092);
    resumeClock(door.run);
    EXPECT_EQ(minutesRemaining(door.run), c.afterPause) << c.minutes;
    EXPECT_EQ(endStatus(door.run, [&] { refreshStatus(door.run, 0); }), -1) << c.minutes << ": no time-up";
  }
}

TEST(CallerClock, ResetIdleTimer) {
  TestDoor door;
  door.fake.clock.advance(100);
  door.run.call.idleStartSecond = 1;
  resetIdleTimer(door.run);
  EXPECT_EQ(door.run.call.idleStartSecond, 5);
  EXPECT_EQ(door.run.call.idleNowSecond, 5);
}

TEST(CarrierWatch, LossEndsAtTheNextPassAfterItsPause) {
  TestDoor door;
  refreshStatus(door.run, 1);
  EXPECT_EQ(endStatus(door.run, [&] { checkGuards(door.run); }), -1);
  door.fake.link.carrier = false;
  std::string statusRow;
  door.fake.clock.at(door.fake.clock.total + 1, [&] { statusRow = door.fake.console.row(25); });
  const int64_t before = door.fake.clock.total;
  EXPECT_EQ(endStatus(door.run, [&] { checkGuards(door.run); }), 0);
  EXPECT_NE(statusRow.find("No Carrier, Communication Lost."), std::string::npos) << statusRow;
  EXPECT_EQ(door.fake.clock.total - before, 18);
  EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"close"}) << "no hang-up: the line is gone";
  EXPECT_NE(door.fake.console.row(25).find("  Returning to BBS..."), std::string::npos);
}

TEST(CarrierWatch, UnwatchedOrLocal) {
  TestDoor unwatched;
  doorSetting(unwatched.run, DoorSetting::WatchCarrier) = 0;
  unwatched.fake.link.carrier = false;
  EXPECT_EQ(endStatus(unwatched.run, [&] { checkGuards(unwatched.run); }), -1);
  EXPECT_TRUE(unwatched.fake.link.calls.empty());

  TestDoor local({.local = true});
  local.fake.link.carrier = false;
  EXPECT_EQ(endStatus(local.run, [&] { checkGuards(local.run); }), -1);
}

TEST(CarrierWatch, LossBeforeAShellEndsTheRunWhenTheShellReturns) {
  TestDoor door;
  door.fake.link.carrier = false;
  door.fake.console.press(altKey(36));  // ALT-J
  EXPECT_EQ(endStatus(door.run, [&] { checkGuards(door.run); }), 0);
  EXPECT_EQ(door.fake.console.calls, std::vector<std::string>{"runShell"}) << "the shell ran first";
  EXPECT_NE(door.fake.link.sent.find("The Sysop has Returned from DOS"), std::string::npos);
}

TEST(CarrierWatch, LossDuringAShellIsActedOnWhenItReturns) {
  TestDoor door;
  door.fake.console.onShell = [&] { door.fake.link.carrier = false; };
  door.fake.console.press(altKey(36));
  EXPECT_EQ(endStatus(door.run, [&] { getKey(door.run); }), 0);
  EXPECT_EQ(door.fake.console.calls, std::vector<std::string>{"runShell"});
  EXPECT_FALSE(door.run.call.shellActive);
  const std::string& sent = door.fake.link.sent;
  EXPECT_NE(sent.find("The Sysop has Returned from DOS"), std::string::npos);
  EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"close"});
}

TEST(HangUp, DropsDtrForItsTime) {
  TestDoor door;
  int16_t dtrMeanwhile = -1;
  door.fake.clock.at(door.fake.clock.total + 1, [&] { dtrMeanwhile = door.fake.link.dtr; });
  const int64_t before = door.fake.clock.total;
  hangUp(door.run);
  EXPECT_EQ(door.fake.link.calls, (std::vector<std::string>{"setDtr(0)", "setDtr(1)"}));
  EXPECT_EQ(dtrMeanwhile, 0);
  EXPECT_EQ(door.fake.clock.total - before, 55);
  EXPECT_NE(door.fake.console.row(25).find(" Hanging Up..."), std::string::npos);
}

TEST(HangUp, LocalModeOnlyShowsTheMessage) {
  TestDoor door({.local = true});
  hangUp(door.run);
  EXPECT_TRUE(door.fake.link.calls.empty());
  EXPECT_EQ(door.fake.clock.total, 0);
  EXPECT_NE(door.fake.console.row(25).find(" Hanging Up..."), std::string::npos);
}

}  // namespace
}  // namespace wishlizt
