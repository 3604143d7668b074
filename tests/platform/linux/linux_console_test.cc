// The Linux console: the headless console, the tick clock, key decoding,
// and (under tmux) the ncurses console on a real terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cp437.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/linux_platform.h"

namespace wishlizt {
namespace {

// What a descriptor receives while `body` runs.
template <typename Body>
std::string captureFd(int fd, Body body) {
  // The body runs to its end before anything is read, so what it writes has to fit in the pipe's
  // buffer; with more, its write would block for good.
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  // The duplicate keeps the real descriptor reachable while the pipe's write end stands in its
  // place. Putting it back also closes the last write end held here, so the reads below can come
  // to an end of file.
  const int saved = dup(fd);
  dup2(p[1], fd);
  ::close(p[1]);
  body();
  dup2(saved, fd);
  ::close(saved);
  std::string got;
  char buf[256];
  // If some other process still held the write end, a blocking read would hang once the pipe is
  // empty. Non-blocking, it returns -1 instead, which ends the loop just as 0 does.
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  return got;
}

TEST(LinuxConsoleHeadless, HasNoKeysAndKeepsTheScreenInTheBuffer) {
  LinuxConsole console;
  EXPECT_FALSE(console.hasDisplay());
  pollfd fds[LinuxConsole::kMaxPollFds];
  EXPECT_EQ(console.pollFds(fds, LinuxConsole::kMaxPollFds), 0u) << "nothing to wait on";
  EXPECT_FALSE(console.inputReady());
  EXPECT_EQ(console.nanosUntilDue(), -1);
  EXPECT_EQ(console.pollLocalKey(), "");
  EXPECT_FALSE(console.localKeyWaiting());
  EXPECT_EQ(console.readScanKey(), 0);
  EXPECT_FALSE(console.altHeld());
  // Three characters from column 79 of row 3 run over the right edge: 0xC9 lands in column 79,
  // 0xCD in column 80, and 0xBB wraps to row 4, column 1.
  console.writeText("\xC9\xCD\xBB", 3, 79, 0x1E);
  console.placeCursor(5, 6);
  console.present();
  EXPECT_EQ(console.screen().at(3, 80), (Cell{0xCD, 0x1E}));
  EXPECT_EQ(console.screen().at(4, 1), (Cell{0xBB, 0x1E}));
  EXPECT_EQ(console.cursorRow(), 5);
  console.runShell();  // no terminal, nothing to run
}

TEST(LinuxConsoleHeadless, ReportLineGoesToStandardErrorOnly) {
  LinuxConsole console;
  std::string err;
  // The captures are nested so that one call is watched on both descriptors: the inner one takes
  // standard error while the outer one still holds standard output.
  const std::string out = captureFd(STDOUT_FILENO, [&] {
    err = captureFd(STDERR_FILENO, [&] { console.reportLine("ERROR: C:\\DOOR.SYS not found"); });
  });
  EXPECT_EQ(err, "ERROR: C:\\DOOR.SYS not found\n");
  EXPECT_EQ(out, "");
}

TEST(LinuxClock, StartsFromTheTicksSinceLocalMidnight) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // This time is taken before the clock is built and has whole seconds only, so the clock may be
  // ahead by the lost fraction plus the start-up time. Hence the wider upper bound.
  const double expected = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * kTicksPerSecond;
  LinuxConsole console;
  LinuxClock clock(console);
  double diff = clock.readTicks().value - expected;
  // A difference of more than half a day can only mean that midnight fell between the two
  // readings. If the clock reads 5 and the expected count is 10 short of a full day, the
  // difference is 15 less a day, and adding the day gives 15.
  const double halfDay = kBiosTicksPerDay / 2.0;
  if (diff > halfDay) diff -= kBiosTicksPerDay;  // read across midnight
  if (diff < -halfDay) diff += kBiosTicksPerDay;
  EXPECT_GE(diff, -1);
  EXPECT_LE(diff, 2 * kTicksPerSecond);
}

TEST(LinuxClock, CountsAtTheBiosRate) {
  using Steady = std::chrono::steady_clock;
  LinuxConsole console;
  LinuxClock clock(console, TickCount{});
  const auto before = Steady::now();
  const TickCount t0 = clock.readTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const Ticks moved = clock.readTicks().since(t0);
  // Measured around both clock readings, because a sleep may last longer than asked. The lower
  // bound rests on the 400 ms asked for, the upper one on the time that really passed; the tick
  // either way allows for partly elapsed ticks.
  const double waited = std::chrono::duration<double>(Steady::now() - before).count();
  EXPECT_GE(moved.count, static_cast<int32_t>(0.4 * kTicksPerSecond) - 1);
  EXPECT_LE(moved.count, static_cast<int32_t>(waited * kTicksPerSecond) + 1);
}

TEST(LinuxClock, WrapsAtTheEndOfTheDay) {
  LinuxConsole console;
  LinuxClock clock(console, TickCount{kBiosTicksPerDay - 2});
  EXPECT_GE(clock.readTicks().value, kBiosTicksPerDay - 2);
  // Three ticks on from two before the end of the day is one past it, so the count restarts and
  // reads at least 1.
  clock.waitTicks(Ticks{3});
  const TickCount after = clock.readTicks();
  EXPECT_GE(after.value, 1);
  EXPECT_LT(after.value, 1000);
}

TEST(LinuxClock, WaitTicksWaitsForTheCountToMove) {
  using Steady = std::chrono::steady_clock;
  LinuxConsole console;
  LinuxClock clock(console, TickCount{});
  // A negative count waits as long as its positive twin: both must move the clock by two ticks.
  for (const Ticks n : {Ticks{2}, Ticks{-2}}) {
    SCOPED_TRACE(n.count);
    const TickCount t0 = clock.readTicks();
    const auto before = Steady::now();
    clock.waitTicks(n);
    const double waited = std::chrono::duration<double>(Steady::now() - before).count();
    EXPECT_GE(clock.readTicks().since(t0), Ticks{2});
    // The first tick may be nearly due when the wait begins, so a wait for two ticks is sure to
    // last only a little over one period, not two.
    EXPECT_GE(waited, 1 / kTicksPerSecond - 0.001);  // at least one whole tick period
  }
  const auto before = Steady::now();
  clock.waitTicks(Ticks{});
  EXPECT_LT(std::chrono::duration<double>(Steady::now() - before).count(), 1.0);
}

// A key carries either a character or a scan code, and the other field stays 0.
TerminalKey ch(char c) { return TerminalKey{static_cast<uint8_t>(c), 0}; }
TerminalKey scan(uint8_t s) { return TerminalKey{0, s}; }
constexpr TerminalKey kEsc{27, 0};

TEST(ConsoleKeys, DecodeAsThePcKeyboardWould) {
  struct Case {
    const char* what;
    std::vector<TerminalKey> in;
    // Keys without a character appear as their negated scan code, so scan 72 reads as -72. The alt
    // list runs parallel to this one.
    std::vector<int16_t> scans;  // readScanKey's values
    std::vector<bool> alt;
  };
  // Each input is decoded as one batch. ESC joins the next key only if that key has a chord: in
  // ESC ESC c the first ESC stands alone as 27 and the second makes ALT-C, -46.
  const Case cases[] = {
      {"plain letter", {ch('a')}, {'a'}, {false}},
      {"Enter", {ch('\r')}, {13}, {false}},
      {"DEL is Backspace", {ch('\x7F')}, {8}, {false}},
      {"BS is Backspace", {ch('\b')}, {8}, {false}},
      {"Up arrow", {scan(72)}, {-72}, {false}},
      {"F10", {scan(68)}, {-68}, {false}},
      {"lone ESC", {kEsc}, {27}, {false}},
      {"ESC c is ALT-C", {kEsc, ch('c')}, {-46}, {true}},
      {"either case", {kEsc, ch('H')}, {-35}, {true}},
      {"ALT-J", {kEsc, ch('j')}, {-36}, {true}},
      {"ALT-R and ALT-X", {kEsc, ch('r'), kEsc, ch('x')}, {-19, -45}, {true, true}},
      {"ALT-Q, ALT-M, ALT-Z", {kEsc, ch('q'), kEsc, ch('m'), kEsc, ch('z')}, {-16, -50, -44}, {true, true, true}},
      {"ALT-1 and ALT-0", {kEsc, ch('1'), kEsc, ch('0')}, {-120, -129}, {true, true}},
      {"ALT-minus, ALT-equals", {kEsc, ch('-'), kEsc, ch('=')}, {-130, -131}, {true, true}},
      {"ESC before a key with no chord", {kEsc, ch('['), ch('A')}, {27, '[', 'A'}, {false, false, false}},
      {"ESC before an arrow", {kEsc, scan(72)}, {27, -72}, {false, false}},
      {"two ESCs", {kEsc, kEsc}, {27, 27}, {false, false}},
      {"ESC ESC c", {kEsc, kEsc, ch('c')}, {27, -46}, {false, true}},
      {"NUL is dropped", {ch('\0'), ch('b')}, {'b'}, {false}},
      {"code page 437 byte", {TerminalKey{0x82, 0}}, {0x82}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::deque<ConsoleKey> out;
    decodeTerminalKeys(c.in, out);
    ASSERT_EQ(out.size(), c.scans.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].scan, c.scans[i]);
      EXPECT_EQ(out[i].alt, c.alt[i]);
      // The same key as a string: a negative value becomes a NUL and the scan code, so -72 gives
      // the bytes 0 and 72, and any other value gives one byte.
      const std::string expectKey = c.scans[i] < 0 ? std::string{'\0', static_cast<char>(-c.scans[i])}
                                                   : std::string(1, static_cast<char>(c.scans[i]));
      EXPECT_EQ(out[i].key, expectKey);
    }
  }
}

TEST(ConsoleKeys, UnicodeTypedLocallyBecomesCodePage437) {
  // The counter is an int because a uint8_t could never pass 0xFF and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(unicodeToCp437(U'A'), 'A');
  EXPECT_EQ(unicodeToCp437(U'\u00E9'), 0x82);          // é
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), std::nullopt);  // € has no place in the code page
}

// The ncurses console under tmux: a small child program runs in a pane,
// reads keys until 'q' and writes down what it decoded.
int run(const std::string& command) { return std::system(command.c_str()); }

// A command that cannot be started gives an empty string, and the exit status is dropped, so
// callers judge by the text alone.
std::string capture(const std::string& command) {
  std::string got;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    pclose(p);
  }
  return got;
}

struct TmuxRun {
  std::string screen;  // the pane once the child is ready
  std::string styled;  // the same with tmux's attribute sequences
  std::string keys;    // what the child decoded
};

// Runs the child in a fresh tmux server with the locale given, sends the
// keys one at a time (so a lone ESC is not taken with the next key).
TmuxRun runInTmux(const std::string& locale, const std::vector<std::string>& keys) {
  TmuxRun result;
  char dir[] = "/tmp/wishlizt-tmux-XXXXXX";
  if (mkdtemp(dir) == nullptr) return result;
  const std::string outPath = std::string(dir) + "/keys";
  // A socket name with the process id keeps this server apart from the user's own and from other
  // runs, and the empty configuration keeps personal key bindings and settings out.
  const std::string tmux = "tmux -L wishlizt-test-" + std::to_string(getpid()) + " -f /dev/null ";
  // The sleep holds the pane open after the child exits; otherwise the session would end with it,
  // and the server could be gone before the last commands reach it.
  run(tmux + "new-session -d -x 80 -y 25 'env LC_ALL=" + locale + " TERM=screen " + WISHLIZT_CONSOLE_CHILD + " " +
      outPath + "; sleep 5'");
  for (int i = 0; i < 200 && result.screen.find("READY") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result.screen = capture(tmux + "capture-pane -p 2>/dev/null");
  }
  result.styled = capture(tmux + "capture-pane -p -e 2>/dev/null");
  for (const std::string& key : keys) {
    // The key goes into the shell command unquoted, so an entry may bring its own option, as "-l"
    // does for a character to be sent literally.
    run(tmux + "send-keys " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // The child creates its file at the start but writes the keys with a closing newline only at the
  // end, so the newline, not the file's existence, shows that the result is complete.
  for (int i = 0; i < 200 && result.keys.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    result.keys = text.str();
  }
  run(tmux + "kill-server >/dev/null 2>&1");
  // The file has to go first, since rmdir removes only an empty folder.
  std::remove(outPath.c_str());
  rmdir(dir);
  return result;
}

TEST(LinuxConsoleTmux, KeysFromARealTerminalDecodeAsPcKeys) {
  if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  // The closing q makes the child stop and write its result; without it the child would read on
  // until its own 30-second deadline, past the wait in runInTmux.
  const TmuxRun r = runInTmux("C.UTF-8", {"M-c", "Up", "Escape", "x", "F1", "BSpace", "Enter", "M-J", "M-1",
                                          "M-=", "Home", "DC", "NPage", "-l \u00E9", "q"});
  EXPECT_NE(r.screen.find("READY \u2554\u2550\u2557 \u263A"), std::string::npos) << r.screen;
  // Yellow on blue (0x1E) on an eight-colour terminal: bold yellow, blue
  // background; a red background would mean the PC colour order was lost.
  const std::string before = r.styled.substr(0, r.styled.find("READY"));
  // The PC numbers blue 1 and yellow 6 where the terminal has 4 and 3. So 0x1E, background 1 and
  // foreground 6 plus the bright bit, must come out as 44, 33 and bold.
  EXPECT_NE(before.find("33"), std::string::npos) << before;
  EXPECT_NE(before.find("44"), std::string::npos) << before;
  EXPECT_NE(before.find("1m"), std::string::npos) << before;
  // Escape and x stay apart as 27 and 120 thanks to the pause between keys; taken together they
  // would read as ALT-X, A-45.
  EXPECT_EQ(r.keys, "A-46 -72 27 120 -59 8 13 A-36 A-120 A-131 -71 -83 -81 130 113 \n");
}

TEST(LinuxConsoleTmux, OutsideUtf8BytesTheLocaleCannotCarryShowAsLookAlikes) {
  if (run("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const TmuxRun r = runInTmux("C", {"q"});
  EXPECT_NE(r.screen.find("READY +=+ o"), std::string::npos) << r.screen;
  EXPECT_EQ(r.keys, "113 \n");
}

}  // namespace
}  // namespace wishlizt
