#include "input/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/door_fixture.h"

namespace wishlizt {
namespace {

using testing::DoorOptions;
using testing::extendedKey;
using testing::plainKey;
using testing::TestDoor;

// Thrown from the fake clock when a wait runs far past where it should end.
struct Runaway {};

struct IdleDoor : TestDoor {
  explicit IdleDoor(const DoorOptions& options = {}) : TestDoor(options) {
    fake.link.when(doorText(run, DoorText::InactivityWarning), [this] { warnedAt = fake.clock.total; });
    fake.link.when(doorText(run, DoorText::InactivityEnd), [this] {
      noticeAt = fake.clock.total;
      releasesAtNotice = fake.host.releases;
    });
  }
  // Ends the test wait with Runaway once `limit` ticks have passed.
  void stopAt(Ticks limit) {
    fake.clock.at(limit, [] { throw Runaway{}; });
  }
  long beeps() const { return std::count(fake.link.sent.begin(), fake.link.sent.end(), '\a'); }

  Ticks warnedAt{-1};
  Ticks noticeAt{-1};
  int releasesAtNotice = -1;
};

TEST(KeysRead, LocalKeyFirstThenTheReceivedByte) {
  TestDoor door;
  door.fake.console.press(plainKey('a'));
  door.fake.link.feed("b");
  EXPECT_EQ(keyWaiting(door.run), 1);
  EXPECT_EQ(readKey(door.run), "a");
  EXPECT_EQ(readKey(door.run), "b");
  EXPECT_EQ(keyWaiting(door.run), 0);
  EXPECT_EQ(readKey(door.run), "");
}

TEST(KeysRead, ExtendedLocalKeyAndARemoteCursorSequence) {
  TestDoor door;
  door.fake.console.press(extendedKey(72));
  door.fake.link.feed("\x1b[A");
  EXPECT_EQ(getKey(door.run), std::string("\0\x48", 2));
  EXPECT_EQ(getKey(door.run), "\x1b");
  EXPECT_EQ(getKey(door.run), "[");
  EXPECT_EQ(getKey(door.run), "A");
  EXPECT_EQ(door.fake.clock.total, Ticks{}) << "keys already waiting need no wait";
}

TEST(KeysRead, ByteValuesPassUnchanged) {
  TestDoor door;
  const std::string bytes("\0\x7f\xff\r", 4);
  door.fake.link.feed(bytes);
  std::string got;
  for (size_t i = 0; i < bytes.size(); ++i) got += getKey(door.run);
  EXPECT_EQ(got, bytes);
}

TEST(KeysRead, LocalModeReadsOnlyLocalKeys) {
  TestDoor door({.local = true});
  door.fake.link.received.push_back('x');  // nothing can arrive on an inactive link
  door.fake.console.press(plainKey('k'));
  EXPECT_EQ(getKey(door.run), "k");
  EXPECT_EQ(keyWaiting(door.run), 0);
  EXPECT_EQ(readKey(door.run), "");
  EXPECT_EQ(door.fake.link.received.size(), 1u);
}

TEST(KeysRead, ReadingRefreshesTheClock) {
  TestDoor door;
  EXPECT_EQ(readKey(door.run), "");
  EXPECT_EQ(door.fake.console.row(25).substr(71), " 20 min. ");
  door.run.term.status.timeLimitTicks = Ticks{-40};
  EXPECT_EQ(testing::endStatus(door.run, [&] { readKey(door.run); }), 0);
}

TEST(KeysFlush, DiscardsBothSides) {
  TestDoor door;
  door.fake.link.feed("abc");
  door.fake.console.type("xyz");
  door.fake.console.press(extendedKey(80));
  flushInput(door.run);
  EXPECT_EQ(door.fake.link.calls, std::vector<std::string>{"purgeInput"});
  EXPECT_TRUE(door.fake.link.received.empty());
  EXPECT_TRUE(door.fake.console.keys.empty());
  EXPECT_EQ(keyWaiting(door.run), 0);
}

TEST(KeysIdleWait, ReturnsAsSoonAsAKeyArrivesAndTakesNone) {
  TestDoor door;
  door.fake.clock.at(Ticks{100}, [&] { door.fake.link.feed("x"); });
  idleWait(door.run);
  EXPECT_EQ(door.fake.clock.total, Ticks{100});
  // One to draw the clock a watcher sees, then asleep until the key.
  EXPECT_EQ(door.fake.host.releases, 2) << "no slice per tick";
  EXPECT_EQ(door.fake.link.received.size(), 1u);

  door.fake.link.received.clear();
  door.fake.clock.at(Ticks{150}, [&] { door.fake.console.press(plainKey('l')); });
  idleWait(door.run);
  EXPECT_EQ(door.fake.clock.total, Ticks{150});
  EXPECT_EQ(getKey(door.run), "l");
  EXPECT_EQ(door.fake.link.sent, "");
}

TEST(KeysIdleWait, WarnsAfter90AndHangsUpAfter120Seconds) {
  IdleDoor door;
  door.fake.console.watched = false;
  door.stopAt(Ticks{5000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  // Second counts are ticks div 18: each at the first tick of its second.
  EXPECT_EQ(door.warnedAt, seconds(91));
  EXPECT_EQ(door.noticeAt, seconds(121));
  // Nobody sees the clock: awake after a minute, at the warning and at the end.
  EXPECT_EQ(door.releasesAtNotice, 3);
  EXPECT_EQ(door.beeps(), 1) << "one warning in one wait";
  const std::string expected = "\a" + doorText(door.run, DoorText::InactivityWarning) + "\r\n" +
                               doorText(door.run, DoorText::InactivityEnd) + "\r\n";
  EXPECT_EQ(door.fake.link.sent.rfind(expected, 0), 0u);
  EXPECT_GE(door.fake.clock.total, seconds(121) + seconds(3)) << "the pause before the hang-up";
  EXPECT_EQ(door.run.call.idleNowSecond - door.run.call.idleStartSecond, 121);
}

TEST(KeysIdleWait, HangUpDropsTheLineBeforeTheEnd) {
  IdleDoor door;
  door.stopAt(Ticks{5000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  const auto& calls = door.fake.link.calls;
  const auto dtrLow = std::find(calls.begin(), calls.end(), "setDtr(0)");
  ASSERT_NE(dtrLow, calls.end());
  EXPECT_NE(std::find(dtrLow, calls.end(), "close"), calls.end());
}

TEST(KeysIdleWait, LimitBelow30WarnsOnTheFirstPass) {
  IdleDoor door;
  door.run.call.inactivitySeconds = 20;
  door.stopAt(Ticks{5000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  EXPECT_EQ(door.warnedAt, Ticks{}) << "before any sleep";
  EXPECT_EQ(door.noticeAt, seconds(21));
  EXPECT_EQ(door.beeps(), 1);
}

TEST(KeysIdleWait, EveryWaitStartsItsOwnCountdown) {
  IdleDoor door;
  door.fake.clock.at(seconds(100), [&] { door.fake.console.press(plainKey('a')); });
  EXPECT_EQ(getKey(door.run), "a");
  EXPECT_EQ(door.warnedAt, seconds(91));

  // The pass that reads a tick runs after the clock's action for that tick.
  long beepsBefore = -1, beepsAfter = -1;
  door.fake.clock.at(seconds(100 + 91), [&] { beepsBefore = door.beeps(); });
  door.fake.clock.at(seconds(100 + 91) + Ticks{1}, [&] { beepsAfter = door.beeps(); });
  door.stopAt(Ticks{10000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { getKey(door.run); }), 0);
  EXPECT_EQ(beepsBefore, 1);
  EXPECT_EQ(beepsAfter, 2) << "warned again in the new wait";
  EXPECT_EQ(door.noticeAt, seconds(100 + 121));
}

TEST(KeysIdleWait, ARestartedCountdownPostponesTheHangUp) {
  IdleDoor door;
  // As a sysop key does from inside the guards.
  door.fake.clock.at(seconds(100), [&] { door.run.call.idleStartSecond = door.fake.clock.ticks.second(); });
  door.stopAt(Ticks{10000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  EXPECT_EQ(door.noticeAt, seconds(100 + 121));
}

TEST(KeysIdleWait, AWaitAcrossMidnightGoesOnCounting) {
  IdleDoor door;
  // Sixty seconds before the BIOS count wraps.
  door.fake.clock.ticks = testing::beforeMidnight(seconds(60));
  door.run.term.status.startTicks = door.fake.clock.ticks.sinceMidnight();
  door.stopAt(Ticks{5000});
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  // The door's day is 8 ticks short of the BIOS count's, so the count runs
  // about a second slow across midnight: never early.
  EXPECT_EQ(door.warnedAt, seconds(60 + 32));
  EXPECT_EQ(door.noticeAt, seconds(60 + 62));
  EXPECT_EQ(door.beeps(), 1);
}

}  // namespace
}  // namespace wishlizt
