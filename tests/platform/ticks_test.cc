/*
 * Pins the tick arithmetic at its edges: conversion from minutes and seconds, spans across the
 * wrap of the BIOS count, the wait to a wake tick, and spans in whole seconds. Tick spans wrap at
 * kBiosTicksPerDay but second spans at kSecondsPerDay, and the two days do not end together.
 */
#include "platform/ticks.h"

#include <gtest/gtest.h>

namespace wishlizt {
namespace {

constexpr TickCount kLast{kBiosTicksPerDay - 1};  // the BIOS count's last tick of the day

TEST(Ticks, TheDoorsConversions) {
  // A minute is 1092 ticks and a second 18, so this is 21840 - 18 = 21822.
  EXPECT_EQ(minutes(20) - seconds(1), Ticks{20 * 1092 - 18});
  EXPECT_EQ(minutes(-5), Ticks{-5460});
  EXPECT_EQ(kSecondsPerDay, 87390) << "the door's day in whole seconds, rounded down";
  EXPECT_EQ(TickCount{1573039}.second(), 87391) << "the BIOS day's last ticks fall past the door's";
}

TEST(TickCount, SinceAndAfterWrapAtTheBiosDay) {
  struct Case {
    TickCount earlier, now;
    Ticks since;
  };
  const Case cases[] = {
      {TickCount{500}, TickCount{500}, Ticks{}},
      {TickCount{500}, TickCount{527}, Ticks{27}},
      {kLast, TickCount{0}, Ticks{1}},
      {TickCount{kBiosTicksPerDay - 20}, TickCount{7}, Ticks{27}},
      {TickCount{1}, TickCount{0}, Ticks{kBiosTicksPerDay - 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.now.since(c.earlier), c.since) << c.earlier.value << " to " << c.now.value;
    // The way back has to wrap too: 20 ticks before the end plus 27 gives 7.
    EXPECT_EQ(c.earlier + c.since, c.now) << c.earlier.value << " to " << c.now.value;
  }
  EXPECT_EQ(kLast.untilMidnight(), Ticks{1});
  EXPECT_EQ(TickCount{}.untilMidnight(), Ticks{kBiosTicksPerDay});
}

// Readings wrap, so a wake tick just behind looks like one far ahead; half a day divides the two.
// From 3, kLast lies beyond that and needs no wait.
TEST(TickCount, AWakeUpToHalfADayBehindIsReached) {
  struct Case {
    TickCount now, wake;
    Ticks until;
  };
  const Case cases[] = {
      {TickCount{100}, TickCount{104}, Ticks{4}},
      {TickCount{100}, TickCount{100}, Ticks{}},
      {TickCount{100}, TickCount{98}, Ticks{}},
      {kLast, TickCount{3}, Ticks{4}},
      {TickCount{3}, kLast, Ticks{}},
      {TickCount{}, TickCount{kBiosTicksPerDay / 2}, Ticks{kBiosTicksPerDay / 2}},
      {TickCount{}, TickCount{kBiosTicksPerDay / 2 + 1}, Ticks{}},
  };
  for (const Case& c : cases) EXPECT_EQ(ticksUntil(c.now, c.wake), c.until) << c.now.value << " to " << c.wake.value;
}

TEST(SecondsSince, MidnightAddsTheDoorsDay) {
  EXPECT_EQ(secondsSince(130, 10), 120);
  EXPECT_EQ(secondsSince(10, 10), 0);
  // 29 is below the earlier reading, so a day is added: 29 - 87389 + 87390 = 30.
  EXPECT_EQ(secondsSince(29, kSecondsPerDay - 1), 30);
  // From the BIOS day's last second the count runs one behind: late, never early.
  EXPECT_EQ(secondsSince(0, kLast.second()), -1);
}

}  // namespace
}  // namespace wishlizt
