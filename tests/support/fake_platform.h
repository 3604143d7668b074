// Deterministic stand-ins for the platform seam. The clock advances only
// when the door waits (waitTicks) or gives up its slice (releaseSlice, which
// sleeps to its wake tick or to the next timed action, whichever is first),
// so minutes of door time pass in microseconds. Scripted reactions fire when
// the caller's received stream shows a text, or when the clock reaches a tick.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace wishlizt {

// A failed check shows a span or a reading in ticks.
inline void PrintTo(Ticks t, std::ostream* os) { *os << t.count << " ticks"; }
inline void PrintTo(TickCount t, std::ostream* os) { *os << "tick " << t.value; }

}  // namespace wishlizt

namespace wishlizt::testing {

// The reading `ticks` before the BIOS count wraps.
inline TickCount beforeMidnight(Ticks ticks) { return TickCount{} + (Ticks{kBiosTicksPerDay} - ticks); }

class FakeClock : public Clock {
 public:
  TickCount ticks;  // the BIOS count
  Ticks total;      // advanced since the start, never wraps
  void advance(Ticks n = Ticks{1});
  // Runs when the clock reaches the total given.
  void at(Ticks total, std::function<void()> action);
  int64_t fired = 0;  // timed actions run so far

  TickCount readTicks() override { return ticks; }
  void waitTicks(Ticks n) override { advance(n < Ticks{} ? -n : n); }

 private:
  std::vector<std::pair<Ticks, std::function<void()>>> timed_;
};

struct FakeLink : SerialLink {
  explicit FakeLink(FakeClock& c) : clock(c) {}
  FakeClock& clock;

  std::string sent;                // every byte the caller received
  std::vector<std::string> calls;  // every call but the byte traffic, e.g. "open(handed)"
  std::deque<uint8_t> received;    // bytes waiting to be read
  bool carrier = true;
  bool active = false;
  bool dtr = true;
  // The caller's line takes this many more bytes before it is full; the
  // rest is held (outputHeld) until the caller reads some of it.
  size_t room = SIZE_MAX;
  std::string held;
  // The caller reads n bytes: held output moves on to `sent`.
  void callerReads(size_t n);

  // Queues bytes as if the caller had typed them.
  void feed(std::string_view bytes);
  // Fires once, the first time `sent` holds `trigger` after the previous
  // reaction fired (reactions fire in the order they were added).
  void when(std::string trigger, std::function<void()> action);
  void whenSentFeed(std::string trigger, const std::string& bytes);

  // Logged as "open(none)", "open(handed)" or "open(device PATH FLOW)",
  // FLOW one of none, xon/xoff, rts/cts, both (and " at SPEED" with one).
  void open(const LineSettings& line) override;
  void sendString(std::string_view bytes) override;
  // As a link that looks at the line only now and then: up to this many
  // pieces a call, fewer once a key waits or the line is full.
  size_t piecesPerLook = 1;
  size_t sendPieces(std::string_view text, size_t piece) override;
  size_t piecesAtOnce(size_t piece) override;
  size_t sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) override;
  bool bytesWaiting() override;
  uint8_t readByte() override;
  bool carrierLost() override;
  void setDtr(bool raised) override;  // logged as "setDtr(0)" or "setDtr(1)"
  void purgeInput() override;
  size_t outputHeld() override { return held.size(); }
  void close() override;
  std::string adoptRefusal;  // what adoptHandle answers
  std::string adoptHandle(int32_t commType, int32_t handle) override;

 private:
  struct Reaction {
    std::string trigger;
    std::function<void()> action;
  };
  std::deque<Reaction> reactions_;
  size_t searchFrom_ = 0;
  void react();
};

// A local key as the BIOS would give it.
struct LocalKey {
  std::string key;   // "" is never queued
  int16_t scan = 0;  // readScanKey's value
  bool alt = false;  // ALT is held while this key waits
};
LocalKey plainKey(char c);
LocalKey extendedKey(uint8_t scanCode);
LocalKey altKey(uint8_t scanCode);  // e.g. altKey(46) for ALT-C

struct FakeConsole : LocalConsole {
  explicit FakeConsole(FakeClock& c) : clock(c) {}
  FakeClock& clock;

  std::deque<LocalKey> keys;
  bool display = true;  // whether startDisplay() finds a terminal
  bool started = false;
  std::vector<std::string> calls;   // "placeCursor(5,1)", "runShell", ...
  std::function<void()> onShell;    // what happens while the shell runs
  std::vector<RunRecord> monitors;  // what startMonitor was given
  int presents = 0;
  int placements = 0;   // placeCursor calls: one for each text output interprets
  bool watched = true;  // a watcher sees the screen (the test does)

  void press(LocalKey k) { keys.push_back(std::move(k)); }
  void type(std::string_view text);

  // The text of a screen row (1-based), cells as bytes.
  std::string row(int r) const;

  void placeCursor(int row, int col) override;
  void present() override { ++presents; }
  bool startDisplay() override;
  bool hasDisplay() const override { return started; }
  bool screenShown() const override { return started || watched; }
  std::string pollLocalKey() override;
  bool localKeyWaiting() override;
  int16_t readScanKey() override;
  bool altHeld() override;
  void runShell() override;
  void startMonitor(const RunRecord& record) override { monitors.push_back(record); }
};

struct FakeHost : Host {
  explicit FakeHost(FakeClock& c) : clock(c) {}
  FakeClock& clock;

  bool driver = true;  // driverHoldsLine's answer
  MultitaskerCode multitaskerCode = 0;
  std::vector<std::string> asked;  // "driverHoldsLine", "multitasker", in the order asked
  int releases = 0;
  int lateWakes = 0;  // slices asked for with a wake tick already reached
  // What a slice ends early for: input (unless the line is full).
  FakeLink* link = nullptr;
  FakeConsole* console = nullptr;
  // A slice ends at once while this is readable, as the Linux one does.
  int wakeFd = -1;

  bool driverHoldsLine() override;
  MultitaskerCode multitasker() override;
  void releaseSlice(TickCount wakeTick) override;
  void wakeOnReadable(int fd) override { wakeFd = fd; }

 private:
  int lateInARow_ = 0;
};

// The sysop's log lines, as written.
struct FakeLog : SysopLog {
  std::vector<std::pair<LogLevel, std::string>> lines;
  std::string file;
  void write(LogLevel level, std::string_view line) override { lines.emplace_back(level, std::string(line)); }
  void useFile(std::string_view path) override { file = path; }
  // The lines, each ending in a line feed.
  std::string text() const {
    std::string all;
    for (const auto& entry : lines) all += entry.second + "\n";
    return all;
  }
};

// All of them, wired to one clock.
struct FakePlatform {
  FakeClock clock;
  FakeLink link{clock};
  FakeConsole console{clock};
  FakeHost host{clock};
  FakeLog log;
  FakePlatform() {
    host.link = &link;
    host.console = &console;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  Platform platform() { return Platform{&link, &console, &clock, &host, &log}; }
};

}  // namespace wishlizt::testing
