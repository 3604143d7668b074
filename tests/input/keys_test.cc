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
  void stopAt(int64_t limit) {
    fake.clock.at(limit, [] { throw Runaway{}; });
  }
  long beeps() const { return std::count(fake.link.sent.begin(), fake.link.sent.end(), '\a'); }

  int64_t warnedAt = -1;
  int64_t noticeAt = -1;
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
  EXPECT_EQ(door.fake.clock.total, 0) << "keys already waiting need no wait";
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
  door.run.call.timeLimitTicks = -40;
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
  door.fake.clock.at(100, [&] { door.fake.link.feed("x"); });
  idleWait(door.run);
  EXPECT_EQ(door.fake.clock.total, 100);
  // One to draw the clock a watcher sees, then asleep until the key.
  EXPECT_EQ(door.fake.host.releases, 2) << "no slice per tick";
  EXPECT_EQ(door.fake.link.received.size(), 1u);

  door.fake.link.received.clear();
  door.fake.clock.at(150, [&] { door.fake.console.press(plainKey('l')); });
  idleWait(door.run);
  EXPECT_EQ(door.fake.clock.total, 150);
  EXPECT_EQ(getKey(door.run), "l");
  EXPECT_EQ(door.fake.link.sent, "");
}

TEST(KeysIdleWait, WarnsAfter90AndHangsUpAfter120Seconds) {
  IdleDoor door;
  door.fake.console.watched = false;
  door.stopAt(5000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  // Second counts are ticks div 18: each at the first tick of its second.
  EXPECT_EQ(door.warnedAt, 91 * 18);
  EXPECT_EQ(door.noticeAt, 121 * 18);
  // Nobody sees the clock: awake after a minute, at the warning and at the end.
  EXPECT_EQ(door.releasesAtNotice, 3);
  EXPECT_EQ(door.beeps(), 1) << "one warning in one wait";
  const std::string expected = "\a" + doorText(door.run, DoorText::InactivityWarning) + "\r\n" +
                               doorText(door.run, DoorText::InactivityEnd) + "\r\n";
  EXPECT_EQ(door.fake.link.sent.rfind(expected, 0), 0u);
  EXPECT_GE(door.fake.clock.total, 121 * 18 + 54) << "the pause before the hang-up";
  EXPECT_EQ(door.run.call.idleNowSecond - door.run.call.idleStartSecond, 121);
}

TEST(KeysIdleWait, HangUpDropsTheLineBeforeTheEnd) {
  IdleDoor door;
  door.stopAt(5000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  const auto& calls = door.fake.link.calls;
  const auto dtrLow = std::find(calls.begin(), calls.end(), "setDtr(0)");
  ASSERT_NE(dtrLow, calls.end());
  EXPECT_NE(std::find(dtrLow, calls.end(), "close"), calls.end());
}

TEST(KeysIdleWait, LimitBelow30WarnsOnTheFirstPass) {
  IdleDoor door;
  door.run.call.inactivitySeconds = 20;
  door.stopAt(5000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  EXPECT_EQ(door.warnedAt, 0) << "before any sleep";
  EXPECT_EQ(door.noticeAt, 21 * 18);
  EXPECT_EQ(door.beeps(), 1);
}

TEST(KeysIdleWait, EveryWaitStartsItsOwnCountdown) {
  IdleDoor door;
  door.fake.clock.at(100 * 18, [&] { door.fake.console.press(plainKey('a')); });
  EXPECT_EQ(getKey(door.run), "a");
  EXPECT_EQ(door.warnedAt, 91 * 18);

  // The pass that reads a tick runs after the clock's action for that tick.
  long beepsBefore = -1, beepsAfter = -1;
  door.fake.clock.at(100 * 18 + 91 * 18, [&] { beepsBefore = door.beeps(); });
  door.fake.clock.at(100 * 18 + 91 * 18 + 1, [&] { beepsAfter = door.beeps(); });
  door.stopAt(10000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { getKey(door.run); }), 0);
  EXPECT_EQ(beepsBefore, 1);
  EXPECT_EQ(beepsAfter, 2) << "warned again in the new wait";
  EXPECT_EQ(door.noticeAt, 100 * 18 + 121 * 18);
}

TEST(KeysIdleWait, ARestartedCountdownPostponesTheHangUp) {
  IdleDoor door;
  // As a sysop key does from inside the guards.
  door.fake.clock.at(100 * 18, [&] { door.run.call.idleStartSecond = door.fake.clock.ticks / 18; });
  door.stopAt(10000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  EXPECT_EQ(door.noticeAt, 100 * 18 + 121 * 18);
}

TEST(KeysIdleWait, AWaitAcrossMidnightGoesOnCounting) {
  IdleDoor door;
  // One minute before the BIOS count wraps.
  door.fake.clock.ticks = kBiosTicksPerDay - 60 * 18;
  door.run.call.startTicks = door.fake.clock.ticks;
  door.stopAt(5000);
  EXPECT_EQ(testing::endStatus(door.run, [&] { idleWait(door.run); }), 0);
  // The door's day (1573032 ticks) is 8 ticks short of the BIOS count's, so
  // the count runs about a second slow across midnight: never early.
  EXPECT_EQ(door.warnedAt, 1080 + 32 * 18);
  EXPECT_EQ(door.noticeAt, 1080 + 62 * 18);
  EXPECT_EQ(door.beeps(), 1);
}

}  // namespace
}  // namespace wishlizt
