// The door-level figures: the real binary on a socketpair, driven as a caller
// would drive it, each beside its limit measured in the same run. Each
// figure prints table rows ("ROW" lines) for bench/run.sh, and its details
// on standard error. Every figure is the median of its runs, with the
// lowest and the highest beside it.
//
//   door_bench idle SECONDS RUNS         wakeups and processor time at the menu
//   door_bench chat SECONDS RUNS         the same in a sysop chat, a watcher on
//   door_bench pause RUNS                the same at the display's pause
//   door_bench echo KEYS RUNS            key echo latency in the request field
//   door_bench display RUNS MIB          a display file through showFile, headless
//   door_bench display-console RUNS MIB  the same with the console on a pty
//   door_bench startup RUNS              exec to first byte, peak memory
//   door_bench nodes COUNT...            door runs at once in one shared folder
//   door_bench rush COUNT... [--runs=N]  door runs pressing Enter together on one REQ.DAT
//   door_bench display-paths RUNS MIB    a screen on each kind of line, beside cat
//   door_bench stop-key RUNS             bytes after S on a slow socket and a slow pty
//   door_bench monitor SECONDS RUNS      the real wishlizt-monitor watching an idle door
//
// BENCH_BEFORE_DOOR names the door as it was before these changes; the
// figures that have a "before" measure it side by side with this one.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "board/board.h"
#include "board/request_file.h"
#include "door/startup.h"
#include "input/keys.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/monitor/client.h"
#include "platform/linux/telnet.h"
#include "term/charset.h"
#include "term/screen_emulator.h"

// Counts the clock reads of this process while asked to: the display's
// door runs in a child of this program, so its reads land here.
namespace {
std::atomic<bool> gCountClock{false};
std::atomic<long> gPreciseReads{0}, gCoarseReads{0};
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  using Real = int (*)(clockid_t, struct timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (gCountClock.load(std::memory_order_relaxed)) {
    if (id == CLOCK_MONOTONIC_COARSE) ++gCoarseReads;
    else ++gPreciseReads;
  }
  return real(id, ts);
}

namespace wishlizt::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

double secondsOf(int64_t ns) { return static_cast<double>(ns) / 1e9; }

void note(const std::string& line) {
  std::fprintf(stderr, "  %s\n", line.c_str());
  std::fflush(stderr);
}

// Everything until the end of `fd`, and all of `bytes` to it.
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) return out;
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) return;
  }
}

size_t demoInfoBytes() { return fs::file_size(fs::path(WISHLIZT_DATA_DIR) / "INFO.ANS"); }

// A process's wakeups and processor time between two looks at it.
struct Sample {
  long wakeups = 0;
  double cpu = 0;
  static Sample of(pid_t pid) { return Sample{wakeupsOf(pid), cpuSecondsOf(pid)}; }
};

struct Usage {
  std::vector<double> wakeups, wakeupsPerMinute, cpuMs;
  void add(const Sample& a, const Sample& b, double wall) {
    wakeups.push_back(static_cast<double>(b.wakeups - a.wakeups));
    wakeupsPerMinute.push_back(wakeups.back() / wall * 60);
    cpuMs.push_back((b.cpu - a.cpu) * 1000);
  }
  std::string text() const {
    return spread(wakeupsPerMinute, 2) + " wakeups a minute, " + spread(cpuMs, 2) + " ms of processor time";
  }
};

// A process that sleeps until the deadlines the door has at that moment and
// does nothing else: what waiting can cost at the least. Killed at the end.
pid_t startSleeper(const std::vector<double>& deadlines) {
  const int64_t t0 = monotonicNanos();
  const pid_t pid = fork();
  if (pid == 0) {
    for (double d : deadlines) {
      const int64_t at = t0 + static_cast<int64_t>(d * 1e9);
      const timespec ts{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
    }
    pause();
    _exit(0);
  }
  return pid;
}

void endSleeper(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The deadlines of a door at rest come from the board's settings and from
// the time limit of the drop file.
double settingSeconds(DoorSetting s) { return boardDoorSettings()[tableIndex(s)]; }
constexpr double kTimeLimitSeconds = kDoorSysMinutes * 60.0;

// The doors of this build, those before these changes, and as many
// processes sleeping to `deadlines`, over the same window: each is looked
// at once `settle()` is done and again when `wait(t0)` returns.
struct Window {
  Usage door, before, sleeper;
  double wall = 0;
  // The baseline's words on the door before, empty when it was not there.
  std::string beforeText(bool withCpu) const {
    if (before.wakeups.empty()) return "";
    return "; before these changes: " + spread(before.wakeupsPerMinute, 0) + " a minute" +
           (withCpu ? ", " + spread(before.cpuMs, 2) + " ms" : "");
  }
};

template <typename Settle, typename Wait>
Window measureWindow(const std::vector<pid_t>& doors, const std::vector<pid_t>& befores,
                     const std::vector<double>& deadlines, Settle settle, Wait wait) {
  std::vector<pid_t> sleepers;
  for (size_t i = 0; i < doors.size(); ++i) sleepers.push_back(startSleeper(deadlines));
  settle();
  auto look = [](const std::vector<pid_t>& pids) {
    std::vector<Sample> v;
    v.reserve(pids.size());
    for (pid_t p : pids) v.push_back(Sample::of(p));
    return v;
  };
  const std::vector<Sample> d0 = look(doors), b0 = look(befores), s0 = look(sleepers);
  const int64_t t0 = monotonicNanos();
  wait(t0);
  Window w;
  w.wall = secondsOf(monotonicNanos() - t0);
  auto add = [&](Usage& u, const std::vector<Sample>& from, const std::vector<pid_t>& pids) {
    for (size_t i = 0; i < pids.size(); ++i) u.add(from[i], Sample::of(pids[i]), w.wall);
  };
  add(w.door, d0, doors);
  add(w.before, b0, befores);
  add(w.sleeper, s0, sleepers);
  for (pid_t p : sleepers) endSleeper(p);
  return w;
}

template <typename Set>
std::vector<pid_t> pidsOf(const Set& set) {
  std::vector<pid_t> out;
  out.reserve(set.size());
  for (const auto& d : set) out.push_back(d.pid());
  return out;
}

// ---------------------------------------------------------------------------
// The busy poll: the door's own idle loop with a time-slice release that
// hands nothing back. It is what the door's loop costs without its sleep.

class SpinningHost : public LinuxHost {
 public:
  using LinuxHost::LinuxHost;
  void releaseSlice(TickCount) override { ++passes; }
  long passes = 0;
};

// Runs in a process of its own: the door's start-up, then one idleWait for
// `seconds`; prints its processor and wall seconds and passes.
int idleBaseline(double seconds) {
  Node node;
  if (chdir(node.path().c_str()) != 0) return 1;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 1;
  installSignalHandlers();
  LinuxLink link(sv[1], sv[1]);
  LinuxConsole console;
  LinuxClock clock(console);
  SpinningHost host(link, console, clock);
  Session run(Platform{&link, &console, &clock, &host});
  run.caller.userName = "Baseline Caller";
  run.caller.baudText = "38400";
  run.caller.comPort = "1";
  run.caller.minutesLeft = "60";
  run.caller.securityLevel = "10";
  run.caller.ansiFlag = "1";
  int16_t linkSelect = 0, irqLine = 0;
  try {
    initDoor(run, boardDoorTexts(run.caller), boardDoorSettings(), linkSelect, 2, irqLine);
  } catch (const DoorEnd&) {
    return 1;
  }
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)!::write(sv[0], "x", 1);
  });
  const double cpu0 = cpuSecondsOf(getpid());
  const int64_t t0 = monotonicNanos();
  idleWait(run);
  const double cpu = cpuSecondsOf(getpid()) - cpu0;
  const double wall = secondsOf(monotonicNanos() - t0);
  stopper.join();
  std::printf("%.9f %.9f %ld\n", cpu, wall, host.passes);
  if (chdir("/") != 0) return 1;
  return 0;
}

struct BusyPoll {
  double share = 0;
  double passesPerSecond = 0;
  bool ok = false;
};

BusyPoll busyPoll(double forSeconds) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return {};
  const std::string secs = fixed(forSeconds, 3);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    execl("/proc/self/exe", "door_bench", "idle-baseline", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  const std::string text = readAll(p[0]);
  close(p[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  double cpu = 0, wall = 0;
  long passes = 0;
  BusyPoll b;
  b.ok = std::sscanf(text.c_str(), "%lf %lf %ld", &cpu, &wall, &passes) == 3 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  if (b.ok) {
    b.share = cpu / wall;
    b.passesPerSecond = static_cast<double>(passes) / wall;
  }
  return b;
}

// ---------------------------------------------------------------------------
// Wakeups and processor time at the menu.

struct MenuDoor {
  std::unique_ptr<Node> node;
  std::unique_ptr<Door> door;
  pid_t pid() const { return door->pid(); }
};

MenuDoor doorAtMenu(const std::string& caller, const std::string& binary, std::string& why) {
  MenuDoor m;
  m.node = std::make_unique<Node>();
  m.node->installDemo();
  m.node->write("DOOR.SYS", doorSys(caller));
  m.door = std::make_unique<Door>(m.node->path(), std::vector<std::string>{"DOOR.SYS"}, binary);
  if (!toMenu(*m.door, demoInfoBytes(), why)) m.door.reset();
  return m;
}

// The door at the menu: its deadlines are the inactivity warning (30 s
// before the end) and end and its time limit; nobody watches its screen.
int idleFigure(double windowSeconds, int runs) {
  const std::string figure = "idle at the menu, headless and unwatched (" + fixed(windowSeconds, 0) + " s)";
  const std::string goal = "≤ 2 wakeups a minute (≤ 35 a second for 1000 nodes), ≤ 0.1 % of a core";
  const std::string before = beforeDoorBinary();
  std::vector<MenuDoor> doors, befores;
  for (int i = 0; i < runs; ++i) {
    std::string why;
    doors.push_back(doorAtMenu("Idle Caller " + std::to_string(i + 1), "", why));
    if (!doors.back().door) {
      printSkipped(figure, goal, why);
      return 1;
    }
    if (before.empty()) continue;
    befores.push_back(doorAtMenu("Idle Caller " + std::to_string(i + 1), before, why));
    if (!befores.back().door) {
      printSkipped(figure, goal, "the door before: " + why);
      return 1;
    }
  }
  // Everybody waits side by side over the same seconds, each asleep first.
  const double inactivity = settingSeconds(DoorSetting::InactivitySeconds);
  const Window w = measureWindow(
      pidsOf(doors), pidsOf(befores), {inactivity - 30, inactivity, kTimeLimitSeconds},
      [] { std::this_thread::sleep_for(100ms); },
      [&](int64_t) { std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds)); });

  bool clean = true;
  for (auto* set : {&doors, &befores}) {
    for (auto& m : *set) {
      const bool silent = m.door->received().size() == m.door->mark();
      m.door->send("\r");  // "No": the run ends
      if (m.door->wait() != 0 || !silent) clean = false;
      if (!silent) note("a door sent something while it waited");
    }
  }
  const BusyPoll busy = busyPoll(std::min(windowSeconds, 5.0));
  note("door: " + w.door.text());
  note("a process sleeping to the same deadlines: " + w.sleeper.text());
  if (!before.empty()) note("the door before: " + w.before.text());
  if (busy.ok)
    note("busy poll: " + fixed(busy.share * 100, 1) + " % of a core, " + fixed(busy.passesPerSecond, 0) +
         " passes a second");

  const double perMinute = median(w.door.wakeupsPerMinute);
  const double share = median(w.door.cpuMs) / 1000 / w.wall;
  std::string baseline = "a process sleeping to the same deadlines: " + spread(w.sleeper.wakeupsPerMinute, 2) +
                         " a minute, " + spread(w.sleeper.cpuMs, 3) + " ms" + w.beforeText(true);
  if (busy.ok)
    baseline += "; the door's loop without its sleep (busy poll): " + fixed(busy.share * 100, 0) + " % of a core";
  printRow(figure,
           spread(w.door.wakeupsPerMinute, 2) + " wakeups a minute (" + fixed(perMinute * 1000 / 60, 1) +
               " a second for 1000 nodes); " + spread(w.door.cpuMs, 2) + " ms of processor time, " +
               fixed(share * 100, 4) + " % of a core",
           baseline, goal, clean && perMinute <= 2 && perMinute * 1000 / 60 <= 35 && share <= 0.001);
  return 0;
}

// ---------------------------------------------------------------------------
// Wakeups in a sysop chat: the sysop watches through the monitor, opens the
// chat with ALT-C and both sides are quiet.

ConsoleKey consoleKey(char c) {
  return ConsoleKey{std::string(1, c), static_cast<int16_t>(static_cast<uint8_t>(c)), false};
}
ConsoleKey altKey(uint8_t scan) {
  return ConsoleKey{std::string{'\0', static_cast<char>(scan)}, static_cast<int16_t>(-scan), true};
}

struct ChatDoor {
  MenuDoor menu;
  std::unique_ptr<MonitorConnection> sysop;
  pid_t pid() const { return menu.pid(); }
};

bool openChat(ChatDoor& c, const std::string& binary, std::string& why) {
  c.menu = doorAtMenu("Chat Caller", binary, why);
  if (!c.menu.door) return false;
  const int64_t until = monotonicNanos() + 5000000000;
  while (!c.sysop && monotonicNanos() < until) {
    c.sysop =
        MonitorConnection::connect(c.menu.node->path().string(), kBoardIdentity.monitorFolder, c.menu.door->pid(), why);
    if (!c.sysop) std::this_thread::sleep_for(20ms);
  }
  if (!c.sysop) return false;
  if (!c.sysop->receiveUntil([](const MonitorConnection& m) { return m.frames() > 0; }, 3000) ||
      !c.sysop->sendKey(altKey(46))) {
    why = "the monitor showed no screen";
    return false;
  }
  if (!c.menu.door->waitFor("Sysop Chat Mode Entered", 5s)) {
    why = "no chat";
    return false;
  }
  c.menu.door->drain(300ms);
  c.sysop->receive(300);
  return true;
}

int chatFigure(double windowSeconds, int runs) {
  const std::string figure = "idle in a sysop chat, the sysop watching (" + fixed(windowSeconds, 0) + " s)";
  const std::string goal = "≤ 2 wakeups a minute";
  const std::string before = beforeDoorBinary();
  std::vector<ChatDoor> doors(static_cast<size_t>(runs)), befores(before.empty() ? 0 : static_cast<size_t>(runs));
  for (auto& c : doors) {
    std::string why;
    if (!openChat(c, "", why)) {
      printSkipped(figure, goal, why);
      return 1;
    }
  }
  for (auto& c : befores) {
    std::string why;
    if (!openChat(c, before, why)) {
      note("the door before: no chat (" + why + "); not measured");
      befores.clear();
      break;
    }
  }
  const Window w = measureWindow(
      pidsOf(doors), pidsOf(befores), {kTimeLimitSeconds}, [] { std::this_thread::sleep_for(100ms); },
      [&](int64_t t0) {
        // The watchers take what the doors send meanwhile, as a monitor would.
        while (monotonicNanos() - t0 < static_cast<int64_t>(windowSeconds * 1e9)) {
          for (auto* set : {&doors, &befores})
            for (auto& c : *set) c.sysop->receive(0);
          std::this_thread::sleep_for(200ms);
        }
      });
  bool clean = true;
  for (auto* set : {&doors, &befores}) {
    for (auto& c : *set) {
      c.sysop->sendKey(consoleKey('\x1b'));  // the sysop's ESC ends the chat
      if (!c.menu.door->waitFor("Sysop Chat Mode Ended", 5s)) clean = false;
      c.sysop.reset();
      c.menu.door->send("\r");
      if (c.menu.door->wait() != 0) clean = false;
    }
  }
  note("door: " + w.door.text());
  if (!befores.empty()) note("the door before: " + w.before.text());
  const std::string baseline =
      "a process sleeping to the same deadline (the time limit): " + spread(w.sleeper.wakeupsPerMinute, 2) +
      " a minute" + w.beforeText(false);
  printRow(figure, w.door.text(), baseline, goal, clean && median(w.door.wakeupsPerMinute) <= 2);
  return 0;
}

// ---------------------------------------------------------------------------
// Wakeups at the display's pause: P during a screen, then 15 s of nothing.

std::string screenFile(size_t size, std::string& source);

int pauseFigure(int runs) {
  const std::string figure = "idle at the display's pause (P, 15 s)";
  const std::string goal = "≤ 2 wakeups in the pause";
  const std::string before = beforeDoorBinary();
  std::string source;
  const std::string file = screenFile(kMiB, source);
  // All of them pause side by side.
  std::vector<MenuDoor> doors, befores;
  std::vector<std::string> binaries{std::string()};
  if (!before.empty()) binaries.push_back(before);
  for (int r = 0; r < runs; ++r) {
    for (const std::string& binary : binaries) {
      MenuDoor p;
      p.node = std::make_unique<Node>();
      p.node->installDemo();
      p.node->write("INFO.ANS", file);
      p.node->write("DOOR.SYS", doorSys("Pausing Caller"));
      p.door = std::make_unique<Door>(p.node->path(), std::vector<std::string>{"DOOR.SYS"}, binary);
      if (!p.door->waitFor(screen::kHint, 10s)) {
        printSkipped(figure, goal, "no INFO.ANS hint");
        return 1;
      }
      p.door->send("P");
      (binary.empty() ? doors : befores).push_back(std::move(p));
    }
  }
  const Window w = measureWindow(
      pidsOf(doors), pidsOf(befores), {settingSeconds(DoorSetting::DisplayPauseSeconds), kTimeLimitSeconds},
      [&] {
        // The pause has begun once the screen stops.
        for (auto* set : {&doors, &befores})
          for (auto& p : *set) p.door->drain(300ms);
      },
      [](int64_t) { std::this_thread::sleep_for(10s); });
  bool clean = true;
  for (auto* set : {&doors, &befores}) {
    for (auto& p : *set) {
      p.door->signal(SIGTERM);
      if (p.door->wait() != 0) clean = false;
    }
  }
  note("door: " + w.door.text());
  if (!before.empty()) note("the door before: " + w.before.text());
  const std::string baseline = "a process sleeping to the pause's end: " + spread(w.sleeper.wakeupsPerMinute, 2) +
                               " a minute" + w.beforeText(false);
  printRow(figure, spread(w.door.wakeups, 0) + " wakeups in 10 s of it; " + w.door.text(), baseline, goal,
           clean && median(w.door.wakeups) <= 2);
  return 0;
}

// ---------------------------------------------------------------------------
// Key echo latency, beside a bare echo on the same kind of line.

// A process that sends back what it reads, and nothing else.
Door bareEcho() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair failed");
  const pid_t pid = fork();
  if (pid == 0) {
    char buf[256];
    for (ssize_t n; (n = ::read(sv[1], buf, sizeof buf)) > 0;) {
      if (::write(sv[1], buf, static_cast<size_t>(n)) != n) break;
    }
    _exit(0);
  }
  close(sv[1]);
  return Door::adopt(pid, sv[0]);
}

struct Latencies {
  std::vector<double> p50, p99, escape;
};

// Sends the keys of the request field one at a time: letters until its 46
// places are full, then Backspace, and on every fourth full field ESC. Each
// key is timed from its write to the first byte back; with `door` the whole
// echo is read and compared, else (the bare echo) the key itself. ESC is
// timed apart: the field waits a tick after it for the rest of a cursor key.
bool timeKeys(Door& d, int keys, bool door, Latencies& out, std::string& why) {
  constexpr int kField = 46;
  std::vector<double> us, escapes;
  us.reserve(static_cast<size_t>(keys));
  int length = 0, fulls = 0;
  for (int i = 0; i < keys; ++i) {
    std::string key, echo;
    if (length < kField) {
      key = std::string(1, static_cast<char>('a' + i % 26));
      echo = key;
      ++length;
    } else if (++fulls % 4 == 0) {
      key = "\x1b";
      for (int k = 0; k < length; ++k) echo += "\b \b";
      length = 0;
    } else {
      key = "\b";
      echo = "\b \b";
      --length;
    }
    if (!door) echo = key;
    const int64_t t0 = monotonicNanos();
    d.send(key);
    if (!d.readSome(5s)) {
      why = "no echo for key " + std::to_string(i);
      return false;
    }
    (key == "\x1b" ? escapes : us).push_back(static_cast<double>(monotonicNanos() - t0) / 1e3);
    while (d.received().size() < echo.size() && d.readSome(5s)) {}
    if (d.received() != echo) {
      why = "key " + std::to_string(i) + ": another echo than expected";
      return false;
    }
    d.forget();
  }
  out.p50.push_back(percentile(us, 50));
  out.p99.push_back(percentile(us, 99));
  out.escape.push_back(median(escapes));
  return true;
}

int echoFigure(int keys, int runs) {
  const std::string figure = "key echo latency (" + std::to_string(keys) + " keys a run)";
  const std::string goal = "p50 and p99 ≤ 1 ms";
  Latencies door, bare;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("DOOR.SYS", doorSys("Echo Caller"));
    Door d(node.path(), {"DOOR.SYS"});
    std::string why;
    if (!toMenu(d, demoInfoBytes(), why) || !toDescribe(d, why)) {
      printSkipped(figure, goal, why + ": " + d.errors());
      return 1;
    }
    d.forget();
    if (!timeKeys(d, keys, true, door, why)) {
      printSkipped(figure, goal, why);
      return 1;
    }
    d.send("\x1b"
           "done\r");
    if (d.wait() != 0) {
      printSkipped(figure, goal, "the door did not end cleanly");
      return 1;
    }
    Door echo = bareEcho();
    if (!timeKeys(echo, keys, false, bare, why)) {
      printSkipped(figure, goal, "the bare echo: " + why);
      return 1;
    }
    note("run " + std::to_string(r + 1) + ": door p50 " + fixed(door.p50.back(), 1) + " µs, p99 " +
         fixed(door.p99.back(), 1) + " µs; bare echo p50 " + fixed(bare.p50.back(), 1) + " µs, p99 " +
         fixed(bare.p99.back(), 1) + " µs");
  }
  printRow(
      figure,
      "p50 " + spread(door.p50, 1) + " µs, p99 " + spread(door.p99, 1) +
          " µs (ESC, after its tick: " + spread(door.escape, 0) + " µs)",
      "a bare read/write echo on a socketpair: p50 " + spread(bare.p50, 1) + " µs, p99 " + spread(bare.p99, 1) + " µs",
      goal, median(door.p50) <= 1000 && median(door.p99) <= 1000);
  return 0;
}

// ---------------------------------------------------------------------------
// Display file to the caller.

// Real screens, the art corpus over and over; a made-up screen of colours
// and text where the corpus is not there.
std::string screenFile(size_t size, std::string& source) {
  std::string corpus;
  const fs::path dir = WISHLIZT_ART_DIR;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.is_regular_file() && e.path().extension() != ".md") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      corpus += s.str();
    }
  }
  if (!corpus.empty()) {
    source = "the art corpus, repeated";
  } else {
    source = "a generated screen (no art folder at " + dir.string() + ")";
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 10; ++col) {
        corpus += "\x1b[" + std::to_string(30 + (row + col) % 8) + ";" + std::to_string(40 + col % 8) + "m";
        corpus += "\xdb\xb2\xb1\xb0 text ";
      }
      corpus += "\r\n";
    }
  }
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(corpus, 0, std::min(corpus.size(), size - out.size()));
  return out;
}

// The time from the hint to the last byte of the file, and the door's
// processor time meanwhile, for one door that has just been started with
// `file` as INFO.ANS.
struct Displayed {
  bool ok = false;
  std::string why;
  double secs = 0, cpuSecs = 0;
  int64_t startNs = 0, endNs = 0;
};

Displayed timeDisplay(Door& door, const std::string& file) {
  Displayed d;
  if (!door.waitFor(screen::kHint, 10s)) {
    d.why = "no INFO.ANS hint: " + door.errors();
    return d;
  }
  const double cpu0 = door.cpuSeconds();
  d.startNs = monotonicNanos();
  const size_t from = door.mark();
  while (door.received().size() < from + file.size()) {
    if (!door.readSome(20s)) {
      d.why = "INFO.ANS did not arrive whole";
      return d;
    }
  }
  d.endNs = monotonicNanos();
  d.secs = secondsOf(d.endNs - d.startNs);
  d.cpuSecs = door.cpuSeconds() - cpu0;
  if (door.received().compare(from, file.size(), file) != 0) {
    d.why = "the caller received other bytes than the file holds";
    return d;
  }
  door.setMark(from + file.size());
  d.ok = true;
  return d;
}

// After the file: Enter, the request screen, "No".
bool finishCall(Door& door, std::string& why) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    door.drain(30ms);
    door.send("\r");
    if (door.waitFor(screen::kMenuEnd, 3s)) break;
    if (attempt == 2) {
      why = "no menu after the file";
      return false;
    }
  }
  door.send("\r");
  const int status = door.wait();
  if (status != 0) {
    why = "exit status " + std::to_string(status);
    return false;
  }
  return true;
}

// The ceiling: the door's own screen emulator alone, fed the file in the
// 12-byte pieces the door sends it in.
double emulatorRate(const std::string& file) {
  ScreenBuffer screen;
  LocalScreenEmulator emu;
  emu.avatarCaller = false;  // the benchmark's caller is an ANSI one, as the door sets it
  initLocalScreen(emu, 23);
  const int64_t t0 = monotonicNanos();
  const std::string_view bytes = file;
  for (size_t at = 0; at < bytes.size(); at += 12) interpret(emu, screen, bytes.substr(at, 12));
  const double s = secondsOf(monotonicNanos() - t0);
  return static_cast<double>(file.size()) / s / 1e6;
}

// The door in a child of this process rather than the real binary, so that
// what this program puts in its way (the clock counter, a console of its
// own) reaches it. The child runs `prepare()`, then the door's start-up in
// `folder` with its errors in door.err, the caller on a socketpair and a
// `Console`; `run(console, start)` calls start() (doorStart's exit status)
// and returns the report the child sends back.
struct ForkedDoor {
  pid_t pid = -1;
  int caller = -1, report = -1;
};

template <typename Console, typename Prepare, typename Run>
ForkedDoor forkDoor(const fs::path& folder, Prepare prepare, Run run) {
  int sv[2], rep[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  if (pipe2(rep, O_CLOEXEC) != 0) {
    close(sv[0]);
    close(sv[1]);
    return {};
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    close(rep[0]);
    prepare();
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int err = ::open((folder / "door.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    std::string report;
    {
      installSignalHandlers();
      LinuxLink caller(sv[1], sv[1]);
      Console console;
      LinuxClock clock(console);
      LinuxHost host(caller, console, clock);
      report = run(console,
                   [&] { return doorStart(Platform{&caller, &console, &clock, &host}, {"DOOR.SYS"}, boardProgram()); });
    }
    writeAll(rep[1], report);
    _exit(0);
  }
  close(sv[1]);
  close(rep[1]);
  return ForkedDoor{pid, sv[0], rep[0]};
}

// A forked door through the display of `file` and the end of the call, then
// its report (empty when the call failed: the door is killed, as its report
// would never come).
struct ForkedDisplay {
  Displayed shown;
  std::string report;
};

ForkedDisplay displayForked(const ForkedDoor& forked, const std::string& file) {
  ForkedDisplay d;
  Door door = Door::adopt(forked.pid, forked.caller);
  d.shown = timeDisplay(door, file);
  d.shown.ok = d.shown.ok && finishCall(door, d.shown.why);
  if (!d.shown.ok) kill(forked.pid, SIGKILL);
  d.report = readAll(forked.report);
  close(forked.report);
  return d;
}

struct ClockReads {
  double precise = 0, coarse = 0;  // in the whole run, then a piece
  bool ok = false;
};

// The same start-up and display as the real binary's, but with this
// program's clock counter on; the report is the exit status and the reads.
ClockReads countRunReads(const std::string& file) {
  Node node;
  node.installDemo();
  node.write("INFO.ANS", file);
  node.write("DOOR.SYS", doorSys("Counted Caller"));
  const ForkedDoor forked = forkDoor<LinuxConsole>(
      node.path(),
      [] {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
      },
      [](LinuxConsole&, auto start) {
        gPreciseReads = 0;
        gCoarseReads = 0;
        gCountClock = true;
        const int status = start();
        gCountClock = false;
        return std::to_string(status) + " " + std::to_string(gPreciseReads.load()) + " " +
               std::to_string(gCoarseReads.load()) + "\n";
      });
  if (forked.pid < 0) return {};
  const ForkedDisplay d = displayForked(forked, file);
  int status = -1;
  long precise = 0, coarse = 0;
  ClockReads r;
  if (!d.shown.ok || std::sscanf(d.report.c_str(), "%d %ld %ld", &status, &precise, &coarse) != 3 || status != 0)
    return r;
  r.precise = static_cast<double>(precise);
  r.coarse = static_cast<double>(coarse);
  r.ok = true;
  return r;
}

// The reads a piece of the display: those of a run with the file less
// those of a run with a file of one piece (the start, the screens, the end).
ClockReads countClockReads(const std::string& file) {
  const ClockReads whole = countRunReads(file), rest = countRunReads(file.substr(0, 12));
  ClockReads r;
  if (!whole.ok || !rest.ok) return r;
  const double pieces = static_cast<double>(file.size()) / 12 - 1;
  r.precise = (whole.precise - rest.precise) / pieces;
  r.coarse = (whole.coarse - rest.coarse) / pieces;
  r.ok = true;
  return r;
}

// The rate the caller received the file at, and the rate per second of
// the door's own processor time, which the load on the machine and the
// caller's side of the line move far less.
struct DisplayRates {
  std::vector<double> wall, cpu;
};

bool displayOnce(const std::string& file, const std::string& binary, DisplayRates& rates, std::string& why) {
  Node node;
  node.installDemo();
  node.write("INFO.ANS", file);
  node.write("DOOR.SYS", doorSys("Display Caller"));
  Door door(node.path(), {"DOOR.SYS"}, binary);
  const Displayed d = timeDisplay(door, file);
  why = d.why;
  if (!d.ok || !finishCall(door, why)) return false;
  rates.wall.push_back(static_cast<double>(file.size()) / d.secs / 1e6);
  rates.cpu.push_back(static_cast<double>(file.size()) / d.cpuSecs / 1e6);
  return true;
}

int displayFigure(int runs, int mib) {
  const std::string figure = "display file to a headless caller (" + std::to_string(mib) + " MiB)";
  const std::string before = beforeDoorBinary();
  const std::string goal = "≥ 2× the door before (per processor second), ≤ 1 clock read a piece";
  std::string source;
  const std::string file = screenFile(static_cast<size_t>(mib) * kMiB, source);
  note("INFO.ANS: " + std::to_string(file.size()) + " bytes of " + source);
  DisplayRates now, then;
  std::vector<double> ceilings;
  for (int r = 0; r < runs; ++r) {
    std::string why;
    if (!displayOnce(file, "", now, why)) {
      printSkipped(figure, goal, why);
      return 1;
    }
    if (!before.empty() && !displayOnce(file, before, then, why)) {
      printSkipped(figure, goal, "the door before: " + why);
      return 1;
    }
    ceilings.push_back(emulatorRate(file));
    note(
        "run " + std::to_string(r + 1) + ": " + fixed(now.wall.back(), 1) + " MB/s (" + fixed(now.cpu.back(), 1) +
        " a processor second)" +
        (before.empty() ? "" : ", before " + fixed(then.wall.back(), 1) + " MB/s (" + fixed(then.cpu.back(), 1) + ")") +
        ", the emulator alone " + fixed(ceilings.back(), 1) + " MB/s");
  }
  const ClockReads reads = countClockReads(file);
  if (!reads.ok) {
    printSkipped(figure, goal, "the counted door run failed");
    return 1;
  }
  const std::string measured = spread(now.wall, 1) + " MB/s, " + spread(now.cpu, 1) + " MB a processor second; " +
                               fixed(reads.precise + reads.coarse, 3) + " clock reads a piece (" +
                               fixed(reads.coarse, 3) + " of them the coarse clock)";
  std::string baseline = "the emulator alone in 12-byte pieces (the ceiling): " + spread(ceilings, 1) + " MB/s";
  bool met = reads.precise + reads.coarse <= 1;
  if (!before.empty()) {
    const double ratio = median(now.cpu) / median(then.cpu);
    baseline = "before these changes: " + spread(then.wall, 1) + " MB/s, " + spread(then.cpu, 1) +
               " MB a processor second (now " + fixed(ratio, 2) + "× that); " + baseline;
    met = met && ratio >= 2;
  } else {
    baseline += "; the door before not measured (BENCH_BEFORE_DOOR)";
    met = false;
  }
  printRow(figure, measured, baseline, goal, met);
  return 0;
}

// The console of a door whose sysop watches: every present() that finds the
// screen or the cursor changed since the last is a redraw. Output draws
// from placeCursor; the door's waits draw once as it comes to rest.
class CountingConsole : public LinuxConsole {
 public:
  struct Redraw {
    int64_t ns;
    bool fromOutput;
  };
  void placeCursor(int row, int col) override {
    inOutput_ = true;
    LinuxConsole::placeCursor(row, col);
    inOutput_ = false;
  }
  void present() override {
    const bool changed = !drawnValid_ || !(screen() == drawn_) || cursorRow() != row_ || cursorCol() != col_;
    if (changed) {
      redraws.push_back({monotonicNanos(), inOutput_});
      drawn_ = screen();
      row_ = cursorRow();
      col_ = cursorCol();
      drawnValid_ = true;
    }
    LinuxConsole::present();
  }
  std::vector<Redraw> redraws;

 private:
  ScreenBuffer drawn_{};
  bool drawnValid_ = false;
  bool inOutput_ = false;
  int row_ = 0, col_ = 0;
};

int displayConsoleFigure(int runs, int mib) {
  const std::string figure = "display file with the sysop's console on a pty (" + std::to_string(mib) + " MiB)";
  const std::string goal = "≥ 10 MB/s, ≤ 30 redraws a second";
  std::string source;
  const std::string file = screenFile(static_cast<size_t>(mib) * kMiB, source);
  std::vector<double> rates, peaks, flowingPeaks, counts;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("INFO.ANS", file);
    node.write("DOOR.SYS", doorSys("Watched Caller"));
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      printSkipped(figure, goal, "no pty");
      return 1;
    }
    // The door's console is drawn on the pty; the report is its exit status
    // and the redraw times.
    const ForkedDoor forked = forkDoor<CountingConsole>(
        node.path(),
        [&] {
          close(master);
          setsid();
          ioctl(slave, TIOCSCTTY, 0);
          dup2(slave, 0);
          dup2(slave, 1);
          setenv("TERM", "xterm-256color", 1);
          setenv("LC_ALL", "C.UTF-8", 1);
        },
        [](CountingConsole& console, auto start) {
          const int status = console.startDisplay() ? start() : 1;
          std::string out = std::to_string(status) + "\n";
          for (const auto& redraw : console.redraws)
            out += std::to_string(redraw.ns) + " " + (redraw.fromOutput ? "1" : "0") + "\n";
          return out;
        });
    close(slave);
    if (forked.pid < 0) {
      close(master);
      printSkipped(figure, goal, "no socketpair");
      return 1;
    }
    // The sysop's terminal: everything ncurses draws is read and dropped.
    std::atomic<bool> stop = false;
    std::atomic<long> terminalBytes = 0;
    std::thread terminal([&] {
      char buf[65536];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        terminalBytes += n;
      }
    });
    const ForkedDisplay d = displayForked(forked, file);
    stop = true;
    terminal.join();
    close(master);
    if (!d.shown.ok) {
      printSkipped(figure, goal, d.shown.why);
      return 1;
    }
    const int64_t a = d.shown.startNs, b = d.shown.endNs;
    const double secs = d.shown.secs;
    std::istringstream in(d.report);
    int status = -1;
    in >> status;
    std::vector<int64_t> stamps, fromOutput;
    int64_t ns = 0;
    int output = 0;
    while (in >> ns >> output) {
      stamps.push_back(ns);
      if (output) fromOutput.push_back(ns);
    }
    if (status != 0) {
      printSkipped(figure, goal, "the watched door ended with status " + std::to_string(status));
      return 1;
    }
    // Redraws while the file went out, and the most in any one second of
    // the call: those output caused, and all (with the rests).
    long during = 0;
    for (int64_t t : stamps) during += t >= a && t <= b;
    auto busiestSecond = [](const std::vector<int64_t>& v) {
      size_t most = 0;
      for (size_t i = 0, j = 0; i < v.size(); ++i) {
        while (j < v.size() && v[j] - v[i] < 1000000000) ++j;
        most = std::max(most, j - i);
      }
      return most;
    };
    const size_t peak = busiestSecond(stamps), peakFlowing = busiestSecond(fromOutput);
    rates.push_back(static_cast<double>(file.size()) / secs / 1e6);
    peaks.push_back(static_cast<double>(peak));
    flowingPeaks.push_back(static_cast<double>(peakFlowing));
    counts.push_back(static_cast<double>(during));
    note("run " + std::to_string(r + 1) + ": " + fixed(secs * 1000, 1) + " ms, " + fixed(rates.back(), 1) + " MB/s, " +
         std::to_string(during) + " redraws while the file went out; in the busiest second " +
         std::to_string(peakFlowing) + " from output, " + std::to_string(peak) + " with the door's rests; " +
         std::to_string(terminalBytes.load()) + " bytes to the terminal");
  }
  const double peak = median(flowingPeaks);
  printRow(figure,
           spread(rates, 1) + " MB/s; " + spread(counts, 0) + " redraws while it went out, at most " +
               spread(flowingPeaks, 0) + " from output in any second",
           "one redraw per piece: " + std::to_string(file.size() / 12) + " per file", goal,
           median(rates) >= 10 && peak <= 30);
  return 0;
}

// ---------------------------------------------------------------------------
// Start-up, beside a program that does nothing but start.

struct Started {
  double ms = 0;
  double mib = 0;
};

// Exec to the first byte at the caller's end, and VmHWM once `ready` says
// the program has done what it starts for.
template <typename Ready>
bool timeStart(Door& d, Ready ready, Started& out, std::string& why) {
  if (!d.readSome(10s)) {
    why = "no first byte: " + d.errors();
    return false;
  }
  out.ms = static_cast<double>(monotonicNanos() - d.execNs()) / 1e6;
  if (!ready(d, why)) return false;
  out.mib = static_cast<double>(d.peakResidentKb()) / 1024;
  return true;
}

int startupFigure(int runs) {
  const std::string figure = "start-up: exec to first byte, peak resident memory";
  const std::string goal = "≤ 5 ms and ≤ 8 MiB";
  std::vector<double> ms, mib, trivialMs, trivialMib;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("DOOR.SYS", doorSys("Start Caller"));
    std::string why;
    Started s;
    {
      Door d(node.path(), {"DOOR.SYS"});
      const bool ok = timeStart(d, [](Door& door, std::string& w) { return toMenu(door, demoInfoBytes(), w); }, s, why);
      if (!ok) {
        printSkipped(figure, goal, why);
        return 1;
      }
      d.send("\r");
      if (d.wait() != 0) {
        printSkipped(figure, goal, "the door did not end cleanly");
        return 1;
      }
    }
    ms.push_back(s.ms);
    mib.push_back(s.mib);
    Door t(node.path(), {}, WISHLIZT_TRIVIAL);
    if (!timeStart(t, [](Door&, std::string&) { return true; }, s, why)) {
      printSkipped(figure, goal, "the trivial program: " + why);
      return 1;
    }
    trivialMs.push_back(s.ms);
    trivialMib.push_back(s.mib);
  }
  printRow(figure, spread(ms, 2) + " ms, " + spread(mib, 2) + " MiB (VmHWM at the menu)",
           "a program linked to the same libraries that writes one byte: " + spread(trivialMs, 2) + " ms, " +
               spread(trivialMib, 2) + " MiB",
           goal, median(ms) <= 5 && median(mib) <= 8);
  return 0;
}

// ---------------------------------------------------------------------------
// Many nodes in one folder, as boards install the door: the board's files
// and REQ.DAT in the door's folder, each node's drop file in a node folder of
// its own elsewhere, and every run started in the door's folder.

struct NodeRuns {
  std::vector<double> cpuMs;
  std::vector<double> toFieldMs;  // of that, the start, the screens and the typing
  // From the Enter on: the add, its wait for the lock, and the end.
  std::vector<double> addCpuMs;
  std::vector<double> addWakeups;
  std::vector<double> enterToExitMs;  // each run's own
  double enterToExitedSeconds = 0;    // the first Enter to the last exit
  int exited = 0;
  bool valid = false;
  std::string verdict;
  double wall = 0;
};

// REQ.DAT after the wave of the callers first+1 to first+inWave: the newest
// rows are the wave's adds, each by the caller it names, in the order they
// took the lock, none seen before; the rows above are `older` pushed up.
bool waveAdded(const RequestList& list, const RequestList& older, int first, int kept, int inWave,
               std::set<std::string>& seen) {
  const size_t adds = static_cast<size_t>(kept);
  for (size_t k = 0; k + adds < list.size(); ++k) {
    if (list[k] != older[k + adds]) return false;
  }
  for (size_t k = list.size() - adds; k < list.size(); ++k) {
    const RequestEntry& e = list[k];
    const std::string node = e.requestText.substr(e.requestText.rfind(' ') + 1);
    const int number = std::atoi(node.c_str());
    if (e.requestText != "wish from node " + node || e.authorName != "Node " + node + " Caller" || number <= first ||
        number > first + inWave || !seen.insert(node).second)
      return false;
  }
  return true;
}

// Every run presses Enter together (a rush) or eleven at a time (waves).
enum class Press { InWaves, Together };

NodeRuns runNodes(int count, const std::string& binary, Press press = Press::InWaves) {
  NodeRuns out;
  Node shared, nodes;
  shared.installDemo();
  for (int n = 1; n <= count; ++n) {
    const fs::path dir = nodes.path() / ("node" + std::to_string(n));
    fs::create_directory(dir);
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << doorSys("Node " + std::to_string(n) + " Caller");
  }
  // Every caller types its request; then they press Enter eleven at a time
  // (as many as REQ.DAT keeps), so every add can be checked in the file.
  // One condition for a free starting place, one for each wave, one for
  // this thread: waking all callers at every change would make this
  // program the busiest on the machine.
  const int waves = press == Press::Together ? 1 : (count + kRequestRows - 1) / kRequestRows;
  std::mutex mutex;
  std::condition_variable slotFree, progress;
  std::vector<std::condition_variable> waveCalled(static_cast<size_t>(waves));
  int ready = 0;
  int starting = 0;
  const int startingAtOnce = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int wave = -1;  // the wave allowed to press Enter
  int done = 0;
  std::vector<int> status(static_cast<size_t>(count), -2);
  std::vector<double> cpu(static_cast<size_t>(count), 0), toField(static_cast<size_t>(count), 0);
  std::vector<double> addCpu(static_cast<size_t>(count), 0), addWakeups(static_cast<size_t>(count), 0);
  std::vector<double> enterToExit(static_cast<size_t>(count), 0);
  int64_t firstEnterNs = INT64_MAX, lastExitNs = 0;
  std::vector<std::string> why(static_cast<size_t>(count));
  std::vector<pid_t> pids(static_cast<size_t>(count), 0);
  std::vector<std::thread> callers;
  const int64_t t0 = monotonicNanos();
  for (int n = 1; n <= count; ++n) {
    callers.emplace_back([&, n] {
      const size_t i = static_cast<size_t>(n - 1);
      // As many callers come on at once as there are processors, so that
      // each start finds the runs before it waiting, not fighting it for
      // the machine: the figure is a start beside so many runs.
      {
        std::unique_lock<std::mutex> lock(mutex);
        slotFree.wait(lock, [&] { return starting < startingAtOnce; });
        ++starting;
      }
      std::unique_ptr<Door> opened = std::make_unique<Door>(
          shared.path(), std::vector<std::string>{(nodes.path() / ("node" + std::to_string(n)) / "DOOR.SYS").string()},
          binary);
      Door& door = *opened;
      pids[i] = door.pid();
      const bool typed = toMenu(door, demoInfoBytes(), why[i]) && toDescribe(door, why[i]);
      if (typed) {
        door.send("wish from node " + std::to_string(n));
        door.waitFor("wish from node " + std::to_string(n));
      }
      toField[i] = door.cpuSeconds() * 1000;
      {
        std::lock_guard<std::mutex> lock(mutex);
        --starting;
        slotFree.notify_one();
      }
      const int myWave = press == Press::Together ? 0 : (n - 1) / kRequestRows;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        progress.notify_one();
        waveCalled[static_cast<size_t>(myWave)].wait(lock, [&] { return wave >= myWave; });
      }
      // No thread of the run's own yet: the leader's count is the run's.
      const double cpuAtEnter = door.cpuSeconds() * 1000;
      const long wakeupsAtEnter = wakeupsOf(door.pid());
      if (typed) door.send("\r");
      const int64_t enterNs = monotonicNanos();
      status[i] = door.wait(120s);
      const int64_t exitNs = monotonicNanos();
      const rusage& u = door.usage();
      cpu[i] = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
      addCpu[i] = cpu[i] - cpuAtEnter;
      addWakeups[i] = static_cast<double>(u.ru_nvcsw - wakeupsAtEnter);
      enterToExit[i] = static_cast<double>(exitNs - enterNs) / 1e6;
      if (status[i] != 0 && why[i].empty()) why[i] = "exit status " + std::to_string(status[i]) + ": " + door.errors();
      std::lock_guard<std::mutex> lock(mutex);
      firstEnterNs = std::min(firstEnterNs, enterNs);
      lastExitNs = std::max(lastExitNs, exitNs);
      ++done;
      progress.notify_one();
    });
  }
  const RequestList start = parseRequestList(shared.read("REQ.DAT"), "REQ.DAT");
  RequestList expectedOlder = start;
  std::set<std::string> seen;
  bool valid = true;
  std::string verdict = press == Press::Together ? "the newest rows the last adds, each once"
                                                 : "every add once, in the order of the lock";
  {
    std::unique_lock<std::mutex> lock(mutex);
    progress.wait(lock, [&] { return ready == count; });
  }
  {
    std::vector<long> w0;
    w0.reserve(pids.size());
    for (pid_t p : pids) w0.push_back(wakeupsOf(p));
    std::this_thread::sleep_for(2s);
    long total = 0;
    for (size_t k = 0; k < pids.size(); ++k) total += wakeupsOf(pids[k]) - w0[k];
    note("idle at the field: " + std::to_string(total) + " wakeups in 2 s in all");
  }
  for (int w = 0; w < waves && valid; ++w) {
    const int first = w * kRequestRows;
    const int inWave = press == Press::Together ? count : std::min(count - first, kRequestRows);
    {
      std::unique_lock<std::mutex> lock(mutex);
      wave = w;
      waveCalled[static_cast<size_t>(w)].notify_all();
      progress.wait(lock, [&] { return done >= first + inWave; });
    }
    try {
      const std::string bytes = shared.read("REQ.DAT");
      const RequestList list = parseRequestList(bytes, "REQ.DAT");
      // Together, the file keeps the last eleven adds: each a different
      // run's, and the exits count the rest.
      const int kept = std::min(inWave, kRequestRows);
      valid = bytes == formatRequestList(list) && waveAdded(list, expectedOlder, first, kept, inWave, seen);
      if (!valid) verdict = "REQ.DAT wrong after wave " + std::to_string(w + 1);
      expectedOlder = list;
    } catch (const std::exception& e) {
      valid = false;
      verdict = std::string("REQ.DAT unreadable (") + e.what() + ")";
    }
  }
  if (!valid) {
    std::lock_guard<std::mutex> lock(mutex);
    wave = waves;
    for (auto& c : waveCalled) c.notify_all();
  }
  for (auto& t : callers) t.join();
  out.wall = secondsOf(monotonicNanos() - t0);
  out.enterToExitedSeconds = secondsOf(lastExitNs - firstEnterNs);
  if (valid && press == Press::InWaves && seen.size() != static_cast<size_t>(count)) {
    valid = false;
    verdict = std::to_string(seen.size()) + " of " + std::to_string(count) + " adds in REQ.DAT";
  }
  for (const auto& e : fs::directory_iterator(shared.path())) {
    if (e.path().extension() == ".tmp") {
      valid = false;
      verdict += ", a temporary file left";
    }
  }
  for (int n = 0; n < count; ++n) {
    if (status[static_cast<size_t>(n)] == 0) ++out.exited;
    else if (!why[static_cast<size_t>(n)].empty())
      note("node " + std::to_string(n + 1) + ": " + why[static_cast<size_t>(n)]);
  }
  out.cpuMs = cpu;
  out.toFieldMs = toField;
  out.addCpuMs = addCpu;
  out.addWakeups = addWakeups;
  out.enterToExitMs = enterToExit;
  out.valid = valid;
  out.verdict = verdict;
  return out;
}

int nodesFigure(const std::vector<int>& counts) {
  // Each door holds a socketpair end, an error file and its thread here.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  const std::string before = beforeDoorBinary();
  std::vector<double> medians;
  bool allMet = true;
  for (int count : counts) {
    const std::string figure = std::to_string(count) + " door runs at once in one folder, on one REQ.DAT";
    const std::string goal = "all exit 0, every add in REQ.DAT once";
    const NodeRuns now = runNodes(count, "");
    const size_t tenth = std::max<size_t>(1, now.toFieldMs.size() / 10);
    const std::vector<double> firstTenth(now.toFieldMs.begin(),
                                         now.toFieldMs.begin() + static_cast<std::ptrdiff_t>(tenth));
    const std::vector<double> lastTenth(now.toFieldMs.end() - static_cast<std::ptrdiff_t>(tenth), now.toFieldMs.end());
    note(std::to_string(count) + " runs: wall " + fixed(now.wall, 1) +
         " s, processor time a run ms: " + spread(now.cpuMs, 2) + ", p99 " + fixed(percentile(now.cpuMs, 99), 2) +
         "; to the typed request " + spread(now.toFieldMs, 2) + ", for the first tenth to start " +
         fixed(median(firstTenth), 2) + ", the last " + fixed(median(lastTenth), 2));
    std::string baseline = "-";
    if (!before.empty()) {
      const NodeRuns then = runNodes(count, before);
      note("the door before, " + std::to_string(count) + " runs: wall " + fixed(then.wall, 1) +
           " s, processor time a run ms: " + spread(then.cpuMs, 2));
      baseline = "before these changes: " + spread(then.cpuMs, 2) + " ms a run, " + std::to_string(then.exited) + "/" +
                 std::to_string(count) + " exit 0";
    }
    const bool met = now.exited == count && now.valid;
    allMet = allMet && met;
    medians.push_back(median(now.cpuMs));
    printRow(figure,
             std::to_string(now.exited) + "/" + std::to_string(count) + " exit 0, " + now.verdict +
                 "; processor time a run " + spread(now.cpuMs, 2) + " ms",
             baseline, goal, met);
  }
  if (counts.size() >= 2) {
    const double ratio = medians.back() / medians.front();
    printRow("processor time a run beside " + std::to_string(counts.back()) + " runs against beside " +
                 std::to_string(counts.front()),
             fixed(medians.back(), 2) + " ms against " + fixed(medians.front(), 2) + " ms: " + fixed(ratio, 2) + "×",
             "-", "≤ 1.5×", allMet && ratio <= 1.5);
  }
  return 0;
}

// The same rush without the door: as many processes, each adding a row
// under a plain blocking flock the moment they are let go. Seconds from
// the go to the last exit (negative when one failed), and each process's
// processor time and wakeups from the go (its own wait for the go, one
// wakeup, left out): what the kernel's lock wait costs at this count.
struct PlainRush {
  double wall = -1;
  std::vector<double> cpuMs, wakeups;
};

PlainRush plainRush(int count) {
  PlainRush out;
  Node shared;
  shared.installDemo();
  const std::string file = (shared.path() / "REQ.DAT").string();
  int go[2];
  if (::pipe(go) != 0) return out;
  std::vector<pid_t> children;
  for (int n = 1; n <= count; ++n) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte = 0;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {}
      try {
        rewriteRequestFile(file, [n](RequestList& list) {
          std::rotate(list.begin(), list.begin() + 1, list.end());
          list.back() = RequestEntry{"Plain " + std::to_string(n), "wish from plain " + std::to_string(n)};
          return true;
        });
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(go[0]);
  // Every child sleeps in its read before the go.
  std::this_thread::sleep_for(1s);
  const int64_t t0 = monotonicNanos();
  ::close(go[1]);
  int failed = 0;
  for (const pid_t pid : children) {
    int status = 0;
    rusage u{};
    while (::wait4(pid, &status, 0, &u) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    out.cpuMs.push_back(static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
                        static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000);
    out.wakeups.push_back(static_cast<double>(std::max<long>(u.ru_nvcsw - 1, 0)));
  }
  const double wall = secondsOf(monotonicNanos() - t0);
  if (failed == 0 && static_cast<int>(children.size()) == count) out.wall = wall;
  return out;
}

// Each count's rush `runs` times, each time beside the plain rush of as
// many processes; the adds' figures are those of every run of every rush.
int rushFigure(const std::vector<int>& counts, int runs) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = static_cast<rlim_t>(*std::max_element(counts.begin(), counts.end())) + 64;
  if (files.rlim_cur < needed)
    note("open files are limited to " + std::to_string(files.rlim_cur) + ": the rush needs about " +
         std::to_string(needed));
  std::vector<double> cpuMedians, wakeupMedians, plainCpuMedians, plainWakeupMedians;
  bool allMet = true;
  for (int count : counts) {
    const std::string figure = "a rush: " + std::to_string(count) + " runs press Enter together on one REQ.DAT";
    const std::string goal = "all exit 0; Enter to the last exit ≤ 1.2× the plain wait";
    std::vector<double> addCpu, addWakeups, wall, plainWall, ratio, plainCpu, plainWakeups;
    int exited = 0;
    bool valid = true;
    std::string verdict;
    for (int r = 0; r < runs; ++r) {
      const NodeRuns now = runNodes(count, "", Press::Together);
      const PlainRush plainRun = plainRush(count);
      const double plain = plainRun.wall;
      plainCpu.insert(plainCpu.end(), plainRun.cpuMs.begin(), plainRun.cpuMs.end());
      plainWakeups.insert(plainWakeups.end(), plainRun.wakeups.begin(), plainRun.wakeups.end());
      exited += now.exited;
      valid = valid && now.valid && plain > 0;
      verdict = now.valid ? now.verdict : verdict.empty() ? now.verdict : verdict;
      addCpu.insert(addCpu.end(), now.addCpuMs.begin(), now.addCpuMs.end());
      addWakeups.insert(addWakeups.end(), now.addWakeups.begin(), now.addWakeups.end());
      wall.push_back(now.enterToExitedSeconds * 1000);
      plainWall.push_back(plain * 1000);
      ratio.push_back(plain > 0 ? now.enterToExitedSeconds / plain : NAN);
      note(std::to_string(count) + " runs, rush " + std::to_string(r + 1) + ": Enter to the last exit " +
           fixed(wall.back(), 1) + " ms, the plain wait " + fixed(plainWall.back(), 1) + " ms; after the Enter " +
           fixed(median(now.addCpuMs), 2) + " ms and " + fixed(median(now.addWakeups), 0) +
           " wakeups a run; a run's own Enter to its exit: median " + fixed(median(now.enterToExitMs), 1) +
           " ms, p99 " + fixed(percentile(now.enterToExitMs, 99), 1) + " ms, node " +
           std::to_string(std::max_element(now.enterToExitMs.begin(), now.enterToExitMs.end()) -
                          now.enterToExitMs.begin() + 1) +
           " the slowest, " + fixed(percentile(now.enterToExitMs, 100), 1) + " ms");
    }
    const bool met = exited == count * runs && valid && median(ratio) <= 1.2;
    allMet = allMet && met;
    cpuMedians.push_back(median(addCpu));
    wakeupMedians.push_back(median(addWakeups));
    plainCpuMedians.push_back(median(plainCpu));
    plainWakeupMedians.push_back(median(plainWakeups));
    printRow(figure,
             std::to_string(exited) + "/" + std::to_string(count * runs) + " exit 0 in " + std::to_string(runs) +
                 " rushes, " + verdict + "; after the Enter, a run: " + spread(addCpu, 2) + " ms of processor time, " +
                 spread(addWakeups, 0) + " wakeups; Enter to the last exit " + spread(wall, 1) + " ms, " +
                 spread(ratio, 2) + "× the plain wait",
             "as many processes in a plain blocking flock, go to the last exit: " + spread(plainWall, 1) +
                 " ms; a process from the go: " + spread(plainCpu, 2) + " ms of processor time, " +
                 spread(plainWakeups, 0) + " wakeups",
             goal, met);
  }
  if (counts.size() >= 2) {
    const double cpuRatio = cpuMedians.back() / std::max(cpuMedians.front(), 1e-9);
    const double wakeupRatio = wakeupMedians.back() / std::max(wakeupMedians.front(), 1e-9);
    printRow(
        "an add in a rush of " + std::to_string(counts.back()) + " against one of " + std::to_string(counts.front()),
        fixed(cpuRatio, 2) + "× the processor time (" + fixed(cpuMedians.back(), 2) + " ms against " +
            fixed(cpuMedians.front(), 2) + "), " + fixed(wakeupRatio, 2) + "× the wakeups (" +
            fixed(wakeupMedians.back(), 0) + " against " + fixed(wakeupMedians.front(), 0) + ")",
        "the plain blocking wait's own: " + fixed(plainCpuMedians.back() / std::max(plainCpuMedians.front(), 1e-9), 2) +
            "× the processor time (" + fixed(plainCpuMedians.back(), 2) + " ms against " +
            fixed(plainCpuMedians.front(), 2) + "), " +
            fixed(plainWakeupMedians.back() / std::max(plainWakeupMedians.front(), 1e-9), 2) + "× the wakeups (" +
            fixed(plainWakeupMedians.back(), 0) + " against " + fixed(plainWakeupMedians.front(), 0) + ")",
        "each ≤ 1.5×", allMet && cpuRatio <= 1.5 && wakeupRatio <= 1.5);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Display per path: one screen to a caller on each kind of line the door
// meets, beside cat writing the same file to the same kind of reader.

enum class DisplayPath { Socket, Pty, Telnet, Utf8, Watched, CatSocket, CatPty };

constexpr std::string_view kInfoScreen = "the benchmark's first screen\r\n";
constexpr std::string_view kScreenTrailer = "end of the benchmark's screen";
constexpr std::string_view kHintText = "Press S to Stop or P to Pause\r\n\r\n";
constexpr std::string_view kMenuQuestion = "Want to add a request?";

// What the caller of `path` receives for `file`: the same bytes on a
// plain line, 255 doubled for telnet, code page 437 as UTF-8 for a UTF-8
// caller (whose terminal has had its colours set by the screens before).
std::string expectedOnLine(DisplayPath path, const std::string& file) {
  if (path == DisplayPath::Telnet) return telnetEscape(file);
  if (path != DisplayPath::Utf8) return file;
  CharsetState state;
  state.set = LinkCharset::Utf8;
  state.out.coloursSet = true;
  std::string out;
  translateToUtf8(state, file, out);
  return out;
}

// A watcher on the run's monitor, as wishlizt-monitor follows it, taking
// every frame in a thread of its own.
class FrameReader {
 public:
  bool start(const fs::path& folder, pid_t pid, std::string& why) {
    const int64_t until = monotonicNanos() + 5000000000;
    while (!conn_ && monotonicNanos() < until) {
      conn_ = MonitorConnection::connect(folder.string(), kBoardIdentity.monitorFolder, pid, why);
      if (!conn_) std::this_thread::sleep_for(20ms);
    }
    if (!conn_ || !conn_->receiveUntil([](const MonitorConnection& m) { return m.frames() > 0; }, 3000)) {
      if (why.empty()) why = "the monitor showed no screen";
      return false;
    }
    thread_ = std::thread([this] {
      while (!stop_ && conn_->receive(50)) {}
    });
    return true;
  }
  // The frames taken; the watcher goes.
  uint64_t finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    const uint64_t frames = conn_ ? conn_->frames() : 0;
    conn_.reset();
    return frames;
  }
  ~FrameReader() { finish(); }

 private:
  std::unique_ptr<MonitorConnection> conn_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Enter after a screen, sent again while the next does not come (an Enter
// that lands in the screen's last look for a stop key is dropped).
bool enterUntil(Door& door, std::string_view enter, std::string_view next, std::string& why) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    door.drain(30ms);
    door.send(enter);
    if (door.waitFor(next, 3s)) return true;
  }
  why = "the door did not go on after Enter";
  return false;
}

struct PathRates {
  std::vector<double> wall, cpu;
  std::string why;
};

// One display of `file` as REQUEST.ANS on `path`: the first screen, Enter,
// then the file from the end of its hint to its trailer; then the menu and
// "No". The door's processor time is its own clock's over the same stretch.
bool displayOnPath(DisplayPath path, const std::string& file, const std::string& expected, PathRates& rates) {
  Node node;
  node.installDemo();
  node.write("INFO.ANS", kInfoScreen);
  node.write("REQUEST.ANS", file);
  Spawn how;
  std::vector<std::string> args{"DOOR.SYS"};
  std::string enter = "\r";
  switch (path) {
    case DisplayPath::Pty: how.line = Line::Pty; break;
    case DisplayPath::Telnet:
      how.line = Line::Door32;
      args = {"DOOR32.SYS"};
      enter = std::string("\r\0", 2);  // as a telnet client sends it
      break;
    case DisplayPath::Utf8: args = {"--charset=utf8", "DOOR.SYS"}; break;
    default: break;
  }
  if (path == DisplayPath::Telnet) {
    std::string lines;
    for (const std::string& l :
         {std::string("2"), std::to_string(kDoor32Handle), std::string("38400"), std::string("Bench Board"),
          std::string("5"), std::string("Telnet Caller"), std::string(), std::string("10"),
          std::to_string(kDoorSysMinutes), std::string("1"), std::string("1")})
      lines += l + "\r\n";
    node.write("DOOR32.SYS", lines);
  } else {
    node.write("DOOR.SYS", doorSys("Path Caller"));
  }
  Door door(node.path(), args, "", how);
  std::string& why = rates.why;
  if (path == DisplayPath::Telnet) {
    const std::string offers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    if (!door.waitFor(offers, 10s)) {
      why = "no telnet offers: " + door.errors();
      return false;
    }
    door.send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03");  // agreed
  }
  if (!door.waitFor(kInfoScreen, 10s)) {
    why = "no first screen: " + door.errors();
    return false;
  }
  FrameReader watcher;
  if (path == DisplayPath::Watched && !watcher.start(node.path(), door.pid(), why)) return false;
  if (!enterUntil(door, enter, kHintText, why)) return false;
  const double cpu0 = door.cpuSeconds();
  const int64_t t0 = monotonicNanos();
  const size_t from = door.mark();
  // Searched only where the last read could have completed it: a search
  // from the start of the screen at every read of a pty's 4 KB made the
  // caller's side the slow one.
  size_t searchFrom = from;
  while (door.received().find(kScreenTrailer, searchFrom) == std::string::npos) {
    searchFrom = std::max(from, door.received().size() - std::min(door.received().size(), kScreenTrailer.size()));
    if (!door.readSome(20s)) {
      why = "the screen did not arrive whole";
      return false;
    }
  }
  const double secs = secondsOf(monotonicNanos() - t0);
  const double cpu = door.cpuSeconds() - cpu0;
  while (door.received().size() < from + expected.size() && door.readSome(5s)) {}
  if (door.received().compare(from, expected.size(), expected) != 0) {
    why = "the caller received other bytes than the screen's";
    return false;
  }
  door.setMark(from + expected.size());
  const uint64_t frames = watcher.finish();
  if (path == DisplayPath::Watched && frames < 2) {
    why = "the watcher saw no frame of the screen";
    return false;
  }
  if (!door.waitFor(kMenuQuestion) || !door.waitFor(" No ")) {
    why = "no menu after the screen";
    return false;
  }
  door.send(enter);
  const int status = door.wait();
  if (status != 0) {
    why = "exit status " + std::to_string(status) + ": " + door.errors();
    return false;
  }
  rates.wall.push_back(static_cast<double>(file.size()) / secs / 1e6);
  rates.cpu.push_back(static_cast<double>(file.size()) / cpu / 1e6);
  return true;
}

// cat writing the file to a socketpair or a raw pty, from its start to the
// file's last byte read; its processor time from wait4.
bool catOnLine(Line line, const std::string& file, PathRates& rates) {
  Node node;
  node.write("SCREEN.ANS", file);
  Spawn how;
  how.line = line;
  how.rawPty = true;
  how.errors = "cat.err";
  Door cat(node.path(), {"SCREEN.ANS"}, "cat", how);
  while (cat.received().size() < file.size()) {
    if (!cat.readSome(20s)) break;
  }
  const double secs = secondsOf(monotonicNanos() - cat.execNs());
  if (cat.wait() != 0 || cat.received() != file) {
    rates.why = "cat did not write the file: " + cat.errors();
    return false;
  }
  const rusage& u = cat.usage();
  const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  rates.wall.push_back(static_cast<double>(file.size()) / secs / 1e6);
  rates.cpu.push_back(static_cast<double>(file.size()) / std::max(cpu, 1e-6) / 1e6);
  return true;
}

std::string ratesText(const PathRates& r) {
  return spread(r.cpu, 1) + " MB a processor second, " + spread(r.wall, 1) + " MB/s";
}

int displayPathsFigure(int runs, int mib) {
  const std::string size = " (" + std::to_string(mib) + " MiB)";
  const std::string goal =
      "≤ 1.3× the plain socket path's processor time per MB (a pty's: less what the pty costs cat more than a socket)";
  std::string source;
  std::string file = screenFile(static_cast<size_t>(mib) * kMiB - kScreenTrailer.size() - 4, source);
  file += "\r\n";
  file += kScreenTrailer;
  file += "\r\n";
  note("REQUEST.ANS: " + std::to_string(file.size()) + " bytes of " + source + " and a trailer");
  struct Path {
    DisplayPath path;
    const char* name;
    std::string expected;
    PathRates rates;
  };
  std::vector<Path> paths{{DisplayPath::Socket, "the plain socket path", {}, {}},
                          {DisplayPath::Pty, "a pty", {}, {}},
                          {DisplayPath::Telnet, "a DOOR32.SYS telnet caller", {}, {}},
                          {DisplayPath::Utf8, "a UTF-8 caller (--charset=utf8)", {}, {}},
                          {DisplayPath::Watched, "the socket path, a watcher on the monitor", {}, {}},
                          {DisplayPath::CatSocket, "cat to a socket", {}, {}},
                          {DisplayPath::CatPty, "cat to a raw pty", {}, {}}};
  for (Path& p : paths) p.expected = expectedOnLine(p.path, file);
  for (int r = 0; r < runs; ++r) {
    std::string line = "run " + std::to_string(r + 1) + ":";
    for (Path& p : paths) {
      const bool ok = p.path == DisplayPath::CatSocket ? catOnLine(Line::Socket, file, p.rates)
                      : p.path == DisplayPath::CatPty  ? catOnLine(Line::Pty, file, p.rates)
                                                       : displayOnPath(p.path, file, p.expected, p.rates);
      if (!ok) {
        printSkipped(std::string("display per path: ") + p.name + size, goal, p.rates.why);
        return 1;
      }
      line += std::string(" ") + p.name + " " + fixed(p.rates.cpu.back(), 1) + " (" + fixed(p.rates.wall.back(), 1) +
              " MB/s);";
    }
    note(line);
  }
  const PathRates& socket = paths[0].rates;
  const PathRates& catSocket = paths[5].rates;
  const PathRates& catPty = paths[6].rates;
  printRow("display per path" + size + ": " + paths[0].name, ratesText(socket),
           "cat to a socket: " + ratesText(catSocket), "the reference for the paths below", true);
  for (size_t i = 1; i <= 4; ++i) {
    const Path& p = paths[i];
    // The ratio of the medians, judged; beside it each run's own, the two
    // paths a few seconds apart.
    std::vector<double> cpuRatio, wallRatio;
    for (size_t r = 0; r < p.rates.cpu.size(); ++r) {
      cpuRatio.push_back(socket.cpu[r] / p.rates.cpu[r]);
      wallRatio.push_back(socket.wall[r] / p.rates.wall[r]);
    }
    const double cpu = median(socket.cpu) / median(p.rates.cpu);
    const double wall = median(socket.wall) / median(p.rates.wall);
    const PathRates& floor = p.path == DisplayPath::Pty ? catPty : catSocket;
    // A pty costs the kernel more per MB than a socket whatever writes to
    // it: that much (as cat pays it) is the line's, not the door's.
    const double lineExtra = p.path == DisplayPath::Pty ? 1 / median(catPty.cpu) - 1 / median(catSocket.cpu) : 0;
    const double doorCpu = (1 / median(p.rates.cpu) - lineExtra) * median(socket.cpu);
    const std::string lineText = p.path == DisplayPath::Pty ? "; less the pty's own extra cost (cat to a pty against "
                                                              "a socket), " +
                                                                  fixed(doorCpu, 2) + "×"
                                                            : "";
    printRow("display per path" + size + ": " + p.name,
             ratesText(p.rates) + "; per MB " + fixed(cpu, 2) + "× the socket path's processor time (run by run " +
                 fixed(*std::min_element(cpuRatio.begin(), cpuRatio.end()), 2) + " to " +
                 fixed(*std::max_element(cpuRatio.begin(), cpuRatio.end()), 2) + ")" + lineText + ", " +
                 fixed(wall, 2) + "× its clock time (" +
                 fixed(*std::min_element(wallRatio.begin(), wallRatio.end()), 2) + " to " +
                 fixed(*std::max_element(wallRatio.begin(), wallRatio.end()), 2) + ")",
             std::string(p.path == DisplayPath::Pty ? "cat to a raw pty: " : "cat to a socket: ") + ratesText(floor) +
                 "; the plain socket path: " + ratesText(socket),
             goal, (p.path == DisplayPath::Pty ? doorCpu : cpu) <= 1.3);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Bytes after a stop key on a slow line: the door shows a 1 MiB screen to a
// caller who reads 200 bytes every 10 ms; once the line is full the caller
// sends S, and every byte of the screen that arrives after it is counted,
// beside what the line held when the key went.

constexpr size_t kPieceBytes = 12;  // what a display sends at a time
constexpr size_t kSlowBytes = 200;
constexpr int64_t kSlowBeatNs = 10000000;
constexpr int kSmallSocketBuffer = 4096;

// Reads as the slow caller, on a fixed beat: until `quietNs` passes with
// nothing new (0: never), or `forNs` has gone by.
void readSlowly(Door& door, int64_t& beat, int64_t forNs, int64_t quietNs) {
  const int64_t until = monotonicNanos() + forNs;
  int64_t lastByte = monotonicNanos();
  while (monotonicNanos() < until) {
    const long n = door.readUpTo(kSlowBytes);
    if (n < 0) return;
    const int64_t now = monotonicNanos();
    if (n > 0) lastByte = now;
    else if (quietNs > 0 && now - lastByte >= quietNs) return;
    beat += kSlowBeatNs;
    if (beat < now) beat = now;
    const timespec ts{static_cast<time_t>(beat / 1000000000), static_cast<long>(beat % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
  }
}

// What a pty takes with nobody reading it: a raw pair filled without
// blocking until it takes no more.
long ptyCapacity() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
  const std::string chunk(kPieceBytes, 'x');
  long total = 0;
  for (int quiet = 0; quiet < 3;) {
    const ssize_t n = ::write(slave, chunk.data(), chunk.size());
    if (n > 0) {
      total += n;
      quiet = 0;
    } else {
      // The pty moves what it was given on to the master's side in its
      // own time: full only when a short wait leaves it so.
      ++quiet;
      std::this_thread::sleep_for(20ms);
    }
  }
  close(slave);
  close(master);
  return total;
}

struct StopRun {
  double after = 0, held = 0, queued = 0;
};

bool stopOnce(Line line, const std::string& file, long ptyHeld, StopRun& out, std::string& why) {
  Node node;
  node.installDemo();
  node.write("INFO.ANS", file);
  node.write("DOOR.SYS", doorSys("Slow Caller"));
  Spawn how;
  how.line = line;
  if (line == Line::Socket) how.socketBuffer = kSmallSocketBuffer;
  Door door(node.path(), {"DOOR.SYS"}, "", how);
  // The hint, read at the caller's pace.
  int64_t beat = monotonicNanos();
  const int64_t until = beat + 10000000000;
  while (door.received().find(screen::kHint) == std::string::npos && monotonicNanos() < until)
    readSlowly(door, beat, kSlowBeatNs, 0);
  const size_t hint = door.received().find(screen::kHint);
  if (hint == std::string::npos) {
    why = "no INFO.ANS hint: " + door.errors();
    return false;
  }
  const size_t from = hint + screen::kHint.size();
  readSlowly(door, beat, 500000000, 0);  // the line is full by now
  int queued = 0;
  ioctl(door.fd(), FIONREAD, &queued);
  const size_t before = door.received().size() - from;
  door.send("S");
  readSlowly(door, beat, 120000000000, 1000000000);
  const size_t total = door.received().size() - from;
  if (total >= file.size()) {
    why = "the whole screen went out: the key was not seen";
    return false;
  }
  if (door.received().compare(from, total, file, 0, total) != 0) {
    why = "the caller received other bytes than the screen's";
    return false;
  }
  // On a socketpair the line is the reader's queue; a pty holds its
  // capacity when the reader lags.
  out.held = line == Line::Socket ? queued : static_cast<double>(ptyHeld);
  out.queued = queued;
  out.after = static_cast<double>(total - before);
  door.setMark(door.received().size());
  if (!enterUntil(door, "\r", screen::kHint, why) || !door.waitFor(screen::kMenuEnd)) {
    why = "no menu after the stopped screen";
    return false;
  }
  door.send("\r");
  const int status = door.wait();
  if (status != 0) {
    why = "exit status " + std::to_string(status) + ": " + door.errors();
    return false;
  }
  return true;
}

int stopKeyFigure(int runs) {
  const std::string goal = "every run ≤ what the line held + one 12-byte piece";
  std::string source;
  const std::string file = screenFile(kMiB, source);
  const long capacity = ptyCapacity();
  note("a pty takes " + std::to_string(capacity) + " bytes unread");
  struct Kind {
    Line line;
    std::string figure;
  };
  const std::vector<Kind> kinds{
      {Line::Socket, "bytes after S on a slow socket (4 KB buffers, 200 bytes read every 10 ms)"},
      {Line::Pty, "bytes after S on a slow pty (200 bytes read every 10 ms)"}};
  for (const Kind& k : kinds) {
    std::vector<double> after, held, queued;
    bool within = true;
    for (int r = 0; r < runs; ++r) {
      StopRun s;
      std::string why;
      if (!stopOnce(k.line, file, capacity, s, why)) {
        printSkipped(k.figure, goal, why);
        return 1;
      }
      after.push_back(s.after);
      held.push_back(s.held);
      queued.push_back(s.queued);
      within = within && s.after <= s.held + kPieceBytes;
      note(k.figure + ", run " + std::to_string(r + 1) + ": " + fixed(s.after, 0) + " bytes after the key, " +
           fixed(s.held, 0) + " held");
    }
    printRow(k.figure, spread(after, 0) + " bytes of the screen after the key",
             k.line == Line::Socket ? "unread in the socket at the key: " + spread(held, 0) + " bytes"
                                    : "the pty's capacity, unread (measured): " + spread(held, 0) +
                                          " bytes; unread at the master at the key: " + spread(queued, 0),
             goal, within);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The real wishlizt-monitor watching a door at the menu, nothing happening:
// the tool's wakeups and processor time, and the door's own beside as many
// doors nobody watches, over the same window.

int monitorFigure(double windowSeconds, int runs) {
  const std::string figure = "wishlizt-monitor watching a door idle at the menu (" + fixed(windowSeconds, 0) + " s)";
  const std::string goal = "the tool ≤ 2 wakeups a minute; the door watched ≤ 2 a minute, as unwatched";
  std::vector<MenuDoor> watched, unwatched;
  std::vector<std::unique_ptr<Door>> monitors;
  for (int i = 0; i < runs; ++i) {
    std::string why;
    watched.push_back(doorAtMenu("Watched Caller " + std::to_string(i + 1), "", why));
    if (!watched.back().door) {
      printSkipped(figure, goal, why);
      return 1;
    }
    unwatched.push_back(doorAtMenu("Unwatched Caller " + std::to_string(i + 1), "", why));
    if (!unwatched.back().door) {
      printSkipped(figure, goal, why);
      return 1;
    }
    // As a sysop runs it: in the board's folder, on a terminal of its own.
    Spawn how;
    how.line = Line::Pty;
    how.errors = "monitor.err";
    how.environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
    monitors.push_back(std::make_unique<Door>(watched.back().node->path(),
                                              std::vector<std::string>{std::to_string(watched.back().pid())},
                                              WISHLIZT_MONITOR, how));
  }
  // Connected and drawn once the terminal has been quiet a while.
  for (auto& m : monitors) {
    if (!m->readSome(5s)) {
      printSkipped(figure, goal, "the monitor drew nothing: " + m->errors());
      return 1;
    }
    m->drain(500ms);
    // The door's own screen, the menu's question, on the sysop's terminal.
    if (m->received().find("Want to add a request?") == std::string::npos) {
      printSkipped(figure, goal, "the monitor did not show the door's screen: " + m->errors());
      return 1;
    }
  }
  // The sysop's terminals take what the tools draw meanwhile.
  std::atomic<bool> stop = false;
  std::vector<pollfd> fds;
  fds.reserve(monitors.size());
  for (auto& m : monitors) fds.push_back({m->fd(), POLLIN, 0});
  std::thread terminals([&] {
    while (!stop) {
      if (poll(fds.data(), fds.size(), 200) <= 0) continue;
      for (size_t i = 0; i < monitors.size(); ++i) {
        if (fds[i].revents != 0 && monitors[i]->readUpTo(65536) < 0) fds[i].fd = -1;  // that terminal is gone
      }
    }
  });
  std::vector<Sample> m0, w0, u0;
  for (auto& m : monitors) m0.push_back(Sample::of(m->pid()));
  for (auto& d : watched) w0.push_back(Sample::of(d.pid()));
  for (auto& d : unwatched) u0.push_back(Sample::of(d.pid()));
  const int64_t t0 = monotonicNanos();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
  const double wall = secondsOf(monotonicNanos() - t0);
  Usage tool, door, alone;
  for (size_t i = 0; i < monitors.size(); ++i) tool.add(m0[i], Sample::of(monitors[i]->pid()), wall);
  for (size_t i = 0; i < watched.size(); ++i) door.add(w0[i], Sample::of(watched[i].pid()), wall);
  for (size_t i = 0; i < unwatched.size(); ++i) alone.add(u0[i], Sample::of(unwatched[i].pid()), wall);
  stop = true;
  terminals.join();
  bool clean = true;
  for (auto& m : monitors) {
    m->signal(SIGTERM);
    if (m->wait() != 0) {
      clean = false;
      note("the monitor did not end cleanly: " + m->errors());
    }
  }
  for (auto* set : {&watched, &unwatched}) {
    for (auto& d : *set) {
      d.door->send("\r");
      if (d.door->wait() != 0) clean = false;
    }
  }
  note("wishlizt-monitor: " + tool.text());
  note("the door watched: " + door.text() + "; unwatched: " + alone.text());
  const double toolPerMinute = median(tool.wakeupsPerMinute);
  const double doorPerMinute = median(door.wakeupsPerMinute);
  printRow(figure,
           "the tool: " + tool.text() + "; the door watched: " + spread(door.wakeupsPerMinute, 2) +
               " wakeups a minute, " + spread(door.cpuMs, 2) + " ms",
           "the same doors unwatched: " + alone.text(), goal,
           clean && toolPerMinute <= 2 && doorPerMinute <= 2 && median(alone.wakeupsPerMinute) <= 2);
  return 0;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: door_bench idle SECONDS RUNS | chat SECONDS RUNS | pause RUNS | echo KEYS RUNS |\n"
      "                  display RUNS MIB | display-console RUNS MIB | startup RUNS | nodes COUNT... |\n"
      "                  rush COUNT... [--runs=N] | display-paths RUNS MIB | stop-key RUNS | monitor SECONDS RUNS\n");
  return 2;
}

}  // namespace
}  // namespace wishlizt::bench

int main(int argc, char** argv) {
  using namespace wishlizt::bench;
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return usage();
  const std::string what = argv[1];
  auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
  try {
    if (what == "idle-baseline") return idleBaseline(arg(2, 30));
    if (what == "idle") return idleFigure(arg(2, 85), static_cast<int>(arg(3, 5)));
    if (what == "chat") return chatFigure(arg(2, 60), static_cast<int>(arg(3, 5)));
    if (what == "pause") return pauseFigure(static_cast<int>(arg(2, 5)));
    if (what == "echo") return echoFigure(static_cast<int>(arg(2, 10000)), static_cast<int>(arg(3, 5)));
    if (what == "display") return displayFigure(static_cast<int>(arg(2, 5)), static_cast<int>(arg(3, 16)));
    if (what == "display-console")
      return displayConsoleFigure(static_cast<int>(arg(2, 5)), static_cast<int>(arg(3, 32)));
    if (what == "startup") return startupFigure(static_cast<int>(arg(2, 10)));
    if (what == "nodes") {
      std::vector<int> counts;
      for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
      if (counts.empty()) counts = {250, 1000};
      return nodesFigure(counts);
    }
    if (what == "display-paths") return displayPathsFigure(static_cast<int>(arg(2, 5)), static_cast<int>(arg(3, 16)));
    if (what == "stop-key") return stopKeyFigure(static_cast<int>(arg(2, 5)));
    if (what == "monitor") return monitorFigure(arg(2, 60), static_cast<int>(arg(3, 5)));
    if (what == "rush") {
      std::vector<int> counts;
      int runs = 1;
      for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(a.c_str() + 7));
        else counts.push_back(std::atoi(argv[i]));
      }
      if (counts.empty()) counts = {25, 200, 1000};
      return rushFigure(counts, runs);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "door_bench %s: %s\n", what.c_str(), e.what());
    return 1;
  }
  return usage();
}
