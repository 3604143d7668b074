#include "door/guards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "door/startup.h"
#include "input/keys.h"
#include "support/door_fixture.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {
namespace {

using testing::altKey;
using testing::DoorOptions;
using testing::endStatus;
using testing::plainKey;
using testing::TestDoor;

// The board's pauses, in ticks: the hang-up's DTR drop, the wait after a
// lost carrier, and the inactivity end's notice.
constexpr Ticks kHangUp{55};
constexpr Ticks kCarrierLostPause{18};
constexpr Ticks kInactivityEndPause = seconds(3);
// From the limit to the first tick whose seconds left round below -1.
constexpr Ticks kPastTheLastSecond{28};

// The clock field of the status row: column 72 on.
std::string clockField(const TestDoor& door) { return door.fake.console.row(25).substr(71, 9); }

TEST(CallerClock, StartsFromTheDropFileMinutes) {
  TestDoor door;
  door.fake.clock.advance(Ticks{500});
  startClock(door.run);
  EXPECT_EQ(door.run.term.status.startTicks, Ticks{500});
  EXPECT_EQ(door.run.term.status.timeLimitTicks, minutes(20) - seconds(1));
  refreshStatus(door.run, 1);
  EXPECT_EQ(clockField(door), " 20 min. ");
  EXPECT_EQ(minutesRemaining(door.run), 20);
  door.fake.clock.advance(minutes(1) - Ticks{1});
  EXPECT_EQ(minutesRemaining(door.run), 20);
  door.fake.clock.advance();
  EXPECT_EQ(minutesRemaining(door.run), 19);
  door.fake.clock.advance(minutes(1));
  EXPECT_EQ(minutesRemaining(door.run), 18);
}

TEST(CallerClock, MinutesThatAreNoNumberOrTooMany) {
  struct Case {
    const char* minutes;
    Ticks limit;
  };
  const Case cases[] = {{"", -seconds(1)},
                        {"none", -seconds(1)},
                        {"0", -seconds(1)},
                        {"-5", minutes(-5) - seconds(1)},
                        {"9999999", Ticks{INT32_MAX}}};  // kept huge, never wrapped below zero
  for (const Case& c : cases) {
    TestDoor door;
    setDoorText(door.run, DoorText::MinutesLeft, c.minutes);
    startClock(door.run);
    EXPECT_EQ(door.run.term.status.timeLimitTicks, c.limit) << c.minutes;
  }
}

TEST(CallerClock, PauseKeepsTheMinutesForAfterwards) {
  TestDoor door;
  startClock(door.run);
  refreshStatus(door.run, 1);
  door.fake.clock.advance(minutes(5));
  pauseClock(door.run);
  EXPECT_EQ(door.run.term.status.pausedMinutes, 15);
  EXPECT_EQ(doorSetting(door.run, DoorSetting::ClockRunning), 0);
  refreshStatus(door.run, 0);
  EXPECT_EQ(clockField(door), " Paused  ");

  door.fake.clock.advance(minutes(3));  // the pause costs nothing
  resumeClock(door.run);
  EXPECT_EQ(doorSetting(door.run, DoorSetting::ClockRunning), 1);
  EXPECT_EQ(door.run.term.status.timeLimitTicks - elapsedTicks(door.run), minutes(15) - seconds(1));
  refreshStatus(door.run, 0);  // resume refreshes before the clock runs again
  EXPECT_EQ(clockField(door), " 15 min. ");

  // A second pause counts from the limit now in force, so the first pause's
  // minutes are not charged to the caller after all.
  door.fake.clock.advance(minutes(2));
  EXPECT_EQ(minutesRemaining(door.run), 13);
  pauseClock(door.run);
  door.fake.clock.advance(minutes(1));
  resumeClock(door.run);
  EXPECT_EQ(door.run.term.status.timeLimitTicks - elapsedTicks(door.run), minutes(13) - seconds(1));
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
    door.fake.clock.advance(minutes(3));
    resumeClock(door.run);
    EXPECT_EQ(minutesRemaining(door.run), c.afterPause) << c.minutes;
    EXPECT_EQ(endStatus(door.run, [&] { refreshStatus(door.run, 0); }), -1) << c.minutes << ": no time-up";
  }
}

TEST(CallerClock, ResetIdleTimer) {
  TestDoor door;
  door.fake.clock.advance(seconds(5) + Ticks{10});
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
  door.fake.clock.at(door.fake.clock.total + Ticks{1}, [&] { statusRow = door.fake.console.row(25); });
  const Ticks before = door.fake.clock.total;
  EXPECT_EQ(endStatus(door.run, [&] { checkGuards(door.run); }), 0);
  EXPECT_NE(statusRow.find("No Carrier, Communication Lost."), std::string::npos) << statusRow;
  EXPECT_EQ(door.fake.clock.total - before, kCarrierLostPause);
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
  EXPECT_NE(door.fake.link.sent.find("The Sysop is back from the shell"), std::string::npos);
}

TEST(CarrierWatch, LossDuringAShellIsActedOnWhenItReturns) {
  TestDoor door;
  door.fake.console.onShell = [&] { door.fake.link.carrier = false; };
  door.fake.console.press(altKey(36));
  EXPECT_EQ(endStatus(door.run, [&] { getKey(door.run); }), 0);
  EXPECT_EQ(door.fake.console.calls, std::vector<std::string>{"runShell"});
  EXPECT_FALSE(door.run.call.shellActive);
  const std::string& sent = door.fake.link.sent;
  EXPECT_NE(sent.find("The Sysop is back from the shell"), std::string::npos);
  EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"close"});
}

TEST(HangUp, DropsDtrForItsTime) {
  TestDoor door;
  int16_t dtrMeanwhile = -1;
  door.fake.clock.at(door.fake.clock.total + Ticks{1}, [&] { dtrMeanwhile = door.fake.link.dtr; });
  const Ticks before = door.fake.clock.total;
  hangUp(door.run);
  EXPECT_EQ(door.fake.link.calls, (std::vector<std::string>{"setDtr(0)", "setDtr(1)"}));
  EXPECT_EQ(dtrMeanwhile, 0);
  EXPECT_EQ(door.fake.clock.total - before, kHangUp);
  EXPECT_NE(door.fake.console.row(25).find(" Hanging Up..."), std::string::npos);
}

TEST(HangUp, LocalModeOnlyShowsTheMessage) {
  TestDoor door({.local = true});
  hangUp(door.run);
  EXPECT_TRUE(door.fake.link.calls.empty());
  EXPECT_EQ(door.fake.clock.total, Ticks{});
  EXPECT_NE(door.fake.console.row(25).find(" Hanging Up..."), std::string::npos);
}

// The clock field as a refresh on every tick would show it, `elapsed`
// into a call with `limit`: the reference the sleeps must match.
std::string clockAt(Ticks limit, Ticks elapsed) {
  const int32_t secondsLeft =
      static_cast<int32_t>(std::lround(static_cast<double>((limit - elapsed).count) * 10.0 / 182.0));
  const int32_t shown = secondsLeft / 60 + 1;
  return (shown >= 0 ? " " : "") + std::to_string(shown) + " min. ";
}

// The idle door sleeps until something is due; what it does when it wakes
// is what a pass on every tick did, at the same tick.
TEST(IdleSleep, TheClockOfAWatchedNodeChangesAtItsTickAndNoOtherWakes) {
  TestDoor door({.minutes = "3"});
  door.run.call.inactivitySeconds = 1000;
  doorSetting(door.run, DoorSetting::LowTimeSeconds) = 0;
  const Ticks limit = door.run.term.status.timeLimitTicks;
  // The ticks at which the field changes, and what it shows just before
  // and at each (a timed action runs before the pass of its tick).
  std::vector<Ticks> changes;
  for (Ticks e{1}; e < limit + kPastTheLastSecond; e += Ticks{1})
    if (clockAt(limit, e) != clockAt(limit, e - Ticks{1})) changes.push_back(e);
  ASSERT_EQ(changes.size(), 2u);  // 3, 2, 1 minutes: "1" stays to the end
  std::vector<std::string> before, after;
  for (const Ticks e : changes) {
    door.fake.clock.at(e, [&] { before.push_back(clockField(door)); });
    door.fake.clock.at(e + Ticks{1}, [&] { after.push_back(clockField(door)); });
  }
  Ticks endedAt{-1};
  door.fake.link.when("Time Limit Exceeded", [&] { endedAt = door.fake.clock.total; });
  EXPECT_EQ(endStatus(door.run, [&] { idleWait(door.run); }), 0);
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(before[i].rfind(clockAt(limit, changes[i] - Ticks{1}), 0), 0u) << i << ": " << before[i];
    EXPECT_EQ(after[i].rfind(clockAt(limit, changes[i]), 0), 0u) << i << ": " << after[i];
  }
  EXPECT_EQ(endedAt, limit + kPastTheLastSecond) << "the first tick at which the seconds left round below -1";
  // The first pass draws the clock; then one wake per change, the timed
  // looks of this test (which end a sleep early), and the end.
  EXPECT_LE(door.fake.host.releases, 1 + 2 + 4 + 1);
  EXPECT_EQ(door.fake.host.lateWakes, 1);
}

TEST(IdleSleep, AnUnwatchedNodeSleepsThroughTheMinutes) {
  TestDoor door({.minutes = "30"});
  door.fake.console.watched = false;
  door.run.call.inactivitySeconds = 32000;
  EXPECT_EQ(endStatus(door.run, [&] { idleWait(door.run); }), 0);
  EXPECT_EQ(door.fake.clock.total, minutes(30) - seconds(1) + kPastTheLastSecond + kHangUp)
      << "the time limit, then the hang-up";
  // One wake a minute (the longest sleep), the low-time warning, the end.
  EXPECT_LE(door.fake.host.releases, 30 + 2);
  EXPECT_EQ(door.fake.host.lateWakes, 0);
}

TEST(IdleSleep, TheLowTimeWarningAtItsTick) {
  TestDoor door({.minutes = "5"});
  door.fake.console.watched = false;
  door.run.call.inactivitySeconds = 1000;
  Ticks warnedAt{-1};
  door.fake.link.when(doorText(door.run, DoorText::LowTimeWarning), [&] { warnedAt = door.fake.clock.total; });
  door.fake.clock.at(minutes(4), [&] { door.fake.console.press(plainKey('k')); });
  EXPECT_EQ(getKey(door.run), "k");
  // 120 s left: lround(ticks left * 10 / 182) first below 120.
  const Ticks limit = door.run.term.status.timeLimitTicks;
  Ticks expected;
  while (std::lround(static_cast<double>((limit - expected).count) * 10.0 / 182.0) >= 120) expected += Ticks{1};
  EXPECT_EQ(warnedAt, expected);
  EXPECT_LE(door.fake.host.releases, 5) << "a wake a minute, the warning, the key";
}

// A caller who sends but never reads fills the line; the door then waits
// for room, and that wait is an idle wait: its guards end the call.
struct FullLine : TestDoor {
  explicit FullLine(const DoorOptions& options = {}) : TestDoor(options) {
    fake.link.room = 100;
    fake.console.watched = false;
  }
  // Output the line cannot take, as a screen the caller never reads.
  int send() {
    return endStatus(run, [&] { sendText(run, std::string(kLineFullBytes + 4000, 'x')); });
  }
};

TEST(LineFull, TheTimeLimitEnds) {
  FullLine door({.minutes = "1"});
  EXPECT_EQ(door.send(), 0);
  EXPECT_EQ(door.fake.clock.total, minutes(1) - seconds(1) + kPastTheLastSecond + kHangUp)
      << "the time limit, then the hang-up";
  EXPECT_EQ(door.fake.link.calls, (std::vector<std::string>{"setDtr(0)", "setDtr(1)", "close"}));
  EXPECT_LE(door.fake.host.releases, 4) << "asleep, not polling";
}

TEST(LineFull, ALineThatTakesNothingIsAnIdleCaller) {
  FullLine door;
  EXPECT_EQ(door.send(), 0);
  // Warned at 90 s (the warning is held with the rest), ended at 120 s,
  // then the notice's pause and the hang-up.
  EXPECT_EQ(door.fake.clock.total, seconds(121) + kInactivityEndPause + kHangUp);
  EXPECT_EQ(door.fake.link.held.find(doorText(door.run, DoorText::InactivityWarning)), kLineFullBytes + 3900u + 1);
}

TEST(LineFull, OutputThatMovesRestartsTheCountdown) {
  FullLine door;
  door.fake.clock.at(seconds(60), [&] { door.fake.link.callerReads(10); });
  EXPECT_EQ(door.send(), 0);
  EXPECT_EQ(door.fake.clock.total, seconds(60) + seconds(121) + kInactivityEndPause + kHangUp);
}

TEST(LineFull, TheSysopsKeysAndTheCarrierAct) {
  FullLine hangUp;
  hangUp.fake.clock.at(Ticks{100}, [&] { hangUp.fake.console.press(altKey(35)); });  // ALT-H
  EXPECT_EQ(hangUp.send(), 0);
  EXPECT_EQ(hangUp.fake.clock.total, Ticks{100} + kHangUp);
  EXPECT_EQ(hangUp.fake.link.calls, (std::vector<std::string>{"setDtr(0)", "setDtr(1)", "close"}));

  FullLine gone;
  gone.fake.clock.at(Ticks{100}, [&] { gone.fake.link.carrier = false; });
  EXPECT_EQ(gone.send(), 0);
  EXPECT_EQ(gone.fake.clock.total, Ticks{100} + kCarrierLostPause);
  EXPECT_EQ(gone.fake.link.calls, std::vector<std::string>{"close"});
}

TEST(LineFull, RoomLetsTheDoorGoOnWithNothingLost) {
  FullLine door;
  door.fake.link.feed("typed ahead");
  door.fake.clock.at(Ticks{300}, [&] { door.fake.link.callerReads(SIZE_MAX / 2); });
  EXPECT_EQ(door.send(), -1);
  EXPECT_EQ(door.fake.clock.total, Ticks{300});
  EXPECT_EQ(door.fake.link.sent, std::string(kLineFullBytes + 4000, 'x'));
  EXPECT_EQ(door.fake.link.received.size(), 11u) << "what the caller typed waits for the door";
}

}  // namespace
}  // namespace wishlizt
