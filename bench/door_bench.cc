// The door-level figures: the real binary on a socketpair, driven as a caller
// would drive it, beside the baselines. Each figure prints one table row
// ("ROW" lines) for bench/run.sh, and its details on standard error.
//
//   door_bench idle SECONDS RUNS        processor time at the menu
//   door_bench echo KEYS RUNS           key echo latency in the request field
//   door_bench display RUNS             1 MiB through showFile, headless
//   door_bench display-console RUNS MIB the same with the console on a pty
//   door_bench startup RUNS             exec to first byte, peak memory
//   door_bench nodes COUNT              many door runs at once on one REQ.DAT
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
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
#include "platform/linux/linux_platform.h"

namespace wishlizt::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void note(const std::string& line) {
  std::fprintf(stderr, "  %s\n", line.c_str());
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Processor time at the menu.

// The door's own idle pass with a time-slice release that hands nothing
// back: the busy poll of a door that never blocks.
class SpinningHost : public LinuxHost {
 public:
  using LinuxHost::LinuxHost;
  void releaseSlice(int32_t) override { ++passes; }
  long passes = 0;
};

// Runs in a process of its own: the same start-up as the door's, then one
// idleWait for `seconds`; prints its processor and wall seconds and passes.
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
  DoorRun run(Platform{&link, &console, &clock, &host});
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
  const double cpu0 = processCpuSeconds();
  const int64_t t0 = monotonicNanos();
  idleWait(run);
  const double cpu = processCpuSeconds() - cpu0;
  const double wall = static_cast<double>(monotonicNanos() - t0) / 1e9;
  stopper.join();
  std::printf("%.9f %.9f %ld\n", cpu, wall, host.passes);
  chdir("/");
  return 0;
}

struct Baseline {
  pid_t pid = -1;
  int out = -1;
};

Baseline startBaseline(double seconds) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string secs = fixed(seconds, 3);
  Baseline b;
  b.pid = fork();
  if (b.pid == 0) {
    dup2(p[1], 1);
    execl("/proc/self/exe", "door_bench", "idle-baseline", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  b.out = p[0];
  return b;
}

bool finishBaseline(Baseline& b, double& cpu, double& wall, long& passes) {
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(b.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(b.out);
  int st = 0;
  waitpid(b.pid, &st, 0);
  return std::sscanf(text.c_str(), "%lf %lf %ld", &cpu, &wall, &passes) == 3 && WIFEXITED(st) &&
         WEXITSTATUS(st) == 0;
}

int idleFigure(double seconds, int runs) {
  const std::string figure = "processor time at the menu (" + fixed(seconds, 0) + " s, no key)";
  const std::string goal = "≤ 0.1 % of a core and ≥ 1000× less than the busy poll";
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Door>> doors;
  const size_t infoBytes = fs::file_size(fs::path(WISHLIZT_DATA_DIR) / "INFO.ANS");
  for (int i = 0; i < runs; ++i) {
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->installDemo();
    nodes.back()->write("DOOR.SYS", doorSys("Idle Caller " + std::to_string(i + 1)));
    doors.push_back(std::make_unique<Door>(nodes.back()->path(), std::vector<std::string>{"DOOR.SYS"}));
  }
  for (auto& d : doors) {
    std::string why;
    if (!toMenu(*d, infoBytes, why)) {
      printSkipped(figure, goal, why + ": " + d->errors());
      return 1;
    }
  }
  // The doors and the busy polls wait side by side, over the same seconds.
  std::this_thread::sleep_for(100ms);
  std::vector<double> cpu0;
  for (auto& d : doors) cpu0.push_back(d->cpuSeconds());
  const int64_t t0 = monotonicNanos();
  std::vector<Baseline> baselines;
  for (int i = 0; i < runs; ++i) baselines.push_back(startBaseline(seconds));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::vector<double> doorCpu;
  const double wall = static_cast<double>(monotonicNanos() - t0) / 1e9;
  for (size_t i = 0; i < doors.size(); ++i) doorCpu.push_back(doors[i]->cpuSeconds() - cpu0[i]);
  std::vector<double> baseCpu, baseShare;
  long passes = 0;
  for (auto& b : baselines) {
    double cpu = 0, bwall = 0;
    long p = 0;
    if (!finishBaseline(b, cpu, bwall, p)) {
      printSkipped(figure, goal, "the busy-poll baseline failed");
      return 1;
    }
    baseCpu.push_back(cpu);
    baseShare.push_back(cpu / bwall);
    passes = std::max(passes, p);
  }
  bool clean = true;
  for (auto& d : doors) {
    const bool silent = d->received().size() == d->mark();
    d->send("\r");  // "No": the run ends
    const int status = d->wait();
    if (status != 0 || !silent) clean = false;
    if (!silent) note("a door sent something while it waited");
  }
  const double doorMed = median(doorCpu);
  const double share = doorMed / wall;
  const double ratio = median(baseCpu) / std::max(doorMed, 1e-9);
  std::string each;
  for (double c : doorCpu) each += " " + fixed(c * 1000, 2);
  note("door CPU ms per run over " + fixed(wall, 2) + " s:" + each);
  note("busy poll: " + fixed(median(baseShare) * 100, 1) + " % of a core, " +
       fixed(static_cast<double>(passes) / seconds, 0) + " idle passes a second");
  printRow(figure,
           fixed(share * 100, 4) + " % of a core (" + fixed(doorMed * 1000, 2) + " ms CPU), " + fixed(ratio, 0) +
               "× less",
           "busy poll: " + fixed(median(baseShare) * 100, 1) + " % (" + fixed(median(baseCpu), 2) + " s CPU)", goal,
           clean && share <= 0.001 && ratio >= 1000);
  return 0;
}

// ---------------------------------------------------------------------------
// Key echo latency.

int echoFigure(int keys, int runs) {
  const std::string figure = "key echo latency (" + std::to_string(keys) + " keys a run)";
  const std::string goal = "p50 and p99 ≤ 1 ms";
  const size_t infoBytes = fs::file_size(fs::path(WISHLIZT_DATA_DIR) / "INFO.ANS");
  constexpr int kField = 46;
  std::vector<double> p50s, p99s, maxes;
  bool clean = true;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("DOOR.SYS", doorSys("Echo Caller"));
    Door door(node.path(), {"DOOR.SYS"});
    std::string why;
    if (!toMenu(door, infoBytes, why) || !toDescribe(door, why)) {
      printSkipped(figure, goal, why + ": " + door.errors());
      return 1;
    }
    door.forget();
    std::vector<double> us;
    us.reserve(static_cast<size_t>(keys));
    int length = 0, fulls = 0;
    for (int i = 0; i < keys; ++i) {
      // Letters until the field is full; then Backspace, and now and then
      // ESC, which wipes the field: every key has an echo.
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
      const int64_t t0 = monotonicNanos();
      door.send(key);
      if (!door.readSome(5s)) {
        printSkipped(figure, goal, "no echo for key " + std::to_string(i));
        return 1;
      }
      us.push_back(static_cast<double>(monotonicNanos() - t0) / 1e3);
      while (door.received().size() < echo.size()) {
        if (!door.readSome(5s)) break;
      }
      if (door.received() != echo) {
        clean = false;
        note("key " + std::to_string(i) + ": unexpected echo of " + std::to_string(door.received().size()) +
             " bytes");
        break;
      }
      door.forget();
    }
    door.send("\x1b" "done\r");
    if (door.wait() != 0) clean = false;
    const double p50 = percentile(us, 50), p99 = percentile(us, 99), mx = percentile(us, 100);
    note("run " + std::to_string(r + 1) + ": p50 " + fixed(p50, 1) + " µs, p99 " + fixed(p99, 1) + " µs, max " +
         fixed(mx, 1) + " µs");
    p50s.push_back(p50);
    p99s.push_back(p99);
    maxes.push_back(mx);
  }
  const double p50 = median(p50s), p99 = median(p99s);
  printRow(figure, "p50 " + fixed(p50, 1) + " µs, p99 " + fixed(p99, 1) + " µs (max " + fixed(median(maxes), 0) + " µs)",
           "a tick-driven poll: up to 55 ms", goal, clean && p50 <= 1000 && p99 <= 1000);
  return 0;
}

// ---------------------------------------------------------------------------
// Display file to the caller.

// 1 MiB of real screens, the art corpus over and over; a made-up screen of
// colours and text where the corpus is not there.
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

// The time from the hint to the last byte of the file, for one door that
// has just been started on `node` with `file` as INFO.ANS.
bool timeDisplay(Door& door, const std::string& file, double& seconds, int64_t& startNs, int64_t& endNs,
                 std::string& why) {
  if (!door.waitFor(screen::kHint, 10s)) {
    why = "no INFO.ANS hint: " + door.errors();
    return false;
  }
  startNs = monotonicNanos();
  const size_t from = door.mark();
  while (door.received().size() < from + file.size()) {
    if (!door.readSome(20s)) {
      why = "INFO.ANS did not arrive whole";
      return false;
    }
  }
  endNs = monotonicNanos();
  seconds = static_cast<double>(endNs - startNs) / 1e9;
  if (door.received().compare(from, file.size(), file) != 0) {
    why = "the caller received other bytes than the file holds";
    return false;
  }
  door.setMark(from + file.size());
  return true;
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

int displayFigure(int runs) {
  const std::string figure = "display file to the caller (1 MiB, headless)";
  const std::string goal = "≥ 10 MB/s";
  std::string source;
  const std::string file = screenFile(kMiB, source);
  note("INFO.ANS: " + std::to_string(file.size()) + " bytes of " + source);
  std::vector<double> rates;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("INFO.ANS", file);
    node.write("DOOR.SYS", doorSys("Display Caller"));
    Door door(node.path(), {"DOOR.SYS"});
    double seconds = 0;
    int64_t a = 0, b = 0;
    std::string why;
    if (!timeDisplay(door, file, seconds, a, b, why) || !finishCall(door, why)) {
      printSkipped(figure, goal, why);
      return 1;
    }
    rates.push_back(static_cast<double>(file.size()) / seconds / 1e6);
    note("run " + std::to_string(r + 1) + ": " + fixed(seconds * 1000, 1) + " ms, " + fixed(rates.back(), 1) +
         " MB/s");
  }
  const double rate = median(rates);
  printRow(figure, fixed(rate, 1) + " MB/s", "115200 bps line: 0.0144 MB/s (" + fixed(rate / 0.0144, 0) + "×)", goal,
           rate >= 10);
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
    const bool changed =
        !drawnValid_ || !(screen() == drawn_) || cursorRow() != row_ || cursorCol() != col_;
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

// The door in this process's child, with the caller on `link` and the
// console drawn on the pty `tty`; the redraw times go to `report`.
[[noreturn]] void runWatchedDoor(const fs::path& folder, int link, int tty, int report) {
  setsid();
  ioctl(tty, TIOCSCTTY, 0);
  dup2(tty, 0);
  dup2(tty, 1);
  const int err = ::open((folder / "door.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) dup2(err, 2);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  if (chdir(folder.c_str()) != 0) _exit(126);
  int status = 1;
  std::vector<CountingConsole::Redraw> redraws;
  {
    installSignalHandlers();
    LinuxLink caller(link, link);
    CountingConsole console;
    LinuxClock clock(console);
    LinuxHost host(caller, console, clock);
    if (console.startDisplay()) {
      status = doorStart(Platform{&caller, &console, &clock, &host}, {"DOOR.SYS"}, boardProgram());
    }
    redraws = console.redraws;
  }
  std::string out = std::to_string(status) + "\n";
  for (const auto& r : redraws) out += std::to_string(r.ns) + " " + (r.fromOutput ? "1" : "0") + "\n";
  for (std::string_view left = out; !left.empty();) {
    const ssize_t n = ::write(report, left.data(), left.size());
    if (n <= 0) break;
    left.remove_prefix(static_cast<size_t>(n));
  }
  _exit(0);
}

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
    int sv[2], rep[2], master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || pipe2(rep, O_CLOEXEC) != 0 ||
        openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      printSkipped(figure, goal, "no pty or socketpair");
      return 1;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(sv[0]);
      close(rep[0]);
      close(master);
      runWatchedDoor(node.path(), sv[1], slave, rep[1]);
    }
    close(sv[1]);
    close(slave);
    close(rep[1]);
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
    Door door = Door::adopt(pid, sv[0]);
    double seconds = 0;
    int64_t a = 0, b = 0;
    std::string why;
    const bool ok = timeDisplay(door, file, seconds, a, b, why) && finishCall(door, why);
    if (!ok) kill(pid, SIGKILL);  // its report would never come
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(rep[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(rep[0]);
    stop = true;
    terminal.join();
    close(master);
    if (!ok) {
      printSkipped(figure, goal, why);
      return 1;
    }
    std::istringstream in(report);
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
    rates.push_back(static_cast<double>(file.size()) / seconds / 1e6);
    peaks.push_back(static_cast<double>(peak));
    flowingPeaks.push_back(static_cast<double>(peakFlowing));
    counts.push_back(static_cast<double>(during));
    note("run " + std::to_string(r + 1) + ": " + fixed(seconds * 1000, 1) + " ms, " + fixed(rates.back(), 1) +
         " MB/s, " + std::to_string(during) + " redraws while the file went out; in the busiest second " +
         std::to_string(peakFlowing) + " from output, " + std::to_string(peak) + " with the door's rests; " +
         std::to_string(terminalBytes.load()) + " bytes to the terminal");
  }
  const double rate = median(rates), peak = median(flowingPeaks);
  printRow(figure,
           fixed(rate, 1) + " MB/s; " + fixed(median(counts), 0) + " redraws while it went out, at most " +
               fixed(peak, 0) + " from output in any second",
           "one redraw per piece: " + std::to_string(file.size() / 12) + " per file", goal, rate >= 10 && peak <= 30);
  return 0;
}

// ---------------------------------------------------------------------------
// Start-up.

int startupFigure(int runs) {
  const std::string figure = "start-up: exec to first byte, peak resident memory";
  const std::string goal = "≤ 5 ms and ≤ 8 MiB";
  const size_t infoBytes = fs::file_size(fs::path(WISHLIZT_DATA_DIR) / "INFO.ANS");
  std::vector<double> ms, kb;
  for (int r = 0; r < runs; ++r) {
    Node node;
    node.installDemo();
    node.write("DOOR.SYS", doorSys("Start Caller"));
    Door door(node.path(), {"DOOR.SYS"});
    if (!door.readSome(10s)) {
      printSkipped(figure, goal, "no first byte: " + door.errors());
      return 1;
    }
    const int64_t first = monotonicNanos();
    ms.push_back(static_cast<double>(first - door.execNs()) / 1e6);
    std::string why;
    if (!toMenu(door, infoBytes, why)) {
      printSkipped(figure, goal, why);
      return 1;
    }
    kb.push_back(static_cast<double>(door.peakResidentKb()));
    door.send("\r");
    if (door.wait() != 0) {
      printSkipped(figure, goal, "exit status " + std::to_string(door.wait()));
      return 1;
    }
  }
  const double startMs = median(ms), peakMiB = median(kb) / 1024;
  note("exec to first byte, ms: median " + fixed(startMs, 2) + ", min " + fixed(percentile(ms, 1), 2) + ", max " +
       fixed(percentile(ms, 100), 2));
  printRow(figure, fixed(startMs, 2) + " ms, " + fixed(peakMiB, 2) + " MiB (VmHWM at the menu)", "-", goal,
           startMs <= 5 && peakMiB <= 8);
  return 0;
}

// ---------------------------------------------------------------------------
// Many nodes.

int nodesFigure(int count) {
  const std::string figure = std::to_string(count) + " door runs at once on one REQ.DAT";
  const std::string goal = "all exit 0, REQ.DAT valid; CPU per run reported";
  const size_t infoBytes = fs::file_size(fs::path(WISHLIZT_DATA_DIR) / "INFO.ANS");
  Node shared;
  shared.installDemo();
  const RequestList before = parseRequestList(shared.read("REQ.DAT"), "REQ.DAT");
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= count; ++n) {
    nodes.push_back(std::make_unique<Node>());
    const Node& node = *nodes.back();
    node.installDemo();
    fs::remove(node.path() / "REQ.DAT");
    fs::create_symlink(shared.path() / "REQ.DAT", node.path() / "REQ.DAT");
    node.write("DOOR.SYS", doorSys("Node " + std::to_string(n) + " Caller"));
  }
  // Every caller types its request; then all press Enter at once.
  std::mutex mutex;
  std::condition_variable cv;
  int ready = 0;
  bool go = false;
  std::vector<int> status(static_cast<size_t>(count), -2);
  std::vector<double> cpu(static_cast<size_t>(count), 0);
  std::vector<std::string> why(static_cast<size_t>(count));
  std::vector<std::thread> callers;
  const int64_t t0 = monotonicNanos();
  for (int n = 1; n <= count; ++n) {
    callers.emplace_back([&, n] {
      const size_t i = static_cast<size_t>(n - 1);
      Door door(nodes[i]->path(), {"DOOR.SYS"});
      const bool typed = toMenu(door, infoBytes, why[i]) && toDescribe(door, why[i]);
      if (typed) door.send("wish from node " + std::to_string(n));
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
      }
      if (typed) door.send("\r");
      status[i] = door.wait(120s);
      const rusage& u = door.usage();
      cpu[i] = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      if (status[i] != 0 && why[i].empty()) why[i] = "exit status " + std::to_string(status[i]) + ": " + door.errors();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return ready == count; });
    go = true;
    cv.notify_all();
  }
  for (auto& t : callers) t.join();
  const double wall = static_cast<double>(monotonicNanos() - t0) / 1e9;

  int ok = 0;
  for (int n = 0; n < count; ++n) {
    if (status[static_cast<size_t>(n)] == 0) ++ok;
    else if (!why[static_cast<size_t>(n)].empty()) note("node " + std::to_string(n + 1) + ": " + why[static_cast<size_t>(n)]);
  }
  // Valid: 22 CR LF lines; the newest rows whole adds, each by the caller
  // it names and none twice, below what is left of the list they pushed up.
  const std::string bytes = shared.read("REQ.DAT");
  bool valid = false;
  std::string verdict;
  try {
    const RequestList list = parseRequestList(bytes, "REQ.DAT");
    valid = bytes == formatRequestList(list);
    const size_t adds = std::min(list.size(), static_cast<size_t>(count));
    const size_t kept = list.size() - adds;
    for (size_t k = 0; k < kept; ++k) valid = valid && list[k] == before[k + adds];
    std::set<std::string> seen;
    for (size_t k = kept; k < list.size(); ++k) {
      const RequestEntry& e = list[k];
      const std::string node = e.requestText.substr(e.requestText.rfind(' ') + 1);
      if (e.requestText != "wish from node " + node || e.authorName != "Node " + node + " Caller" ||
          !seen.insert(node).second)
        valid = false;
    }
    verdict = valid ? "valid" : "INVALID";
  } catch (const std::exception& e) {
    verdict = std::string("INVALID (") + e.what() + ")";
  }
  for (const auto& e : fs::directory_iterator(shared.path())) {
    if (e.path().extension() == ".tmp") {
      valid = false;
      verdict += ", a temporary file left";
    }
  }
  double total = 0;
  for (double c : cpu) total += c;
  note("wall " + fixed(wall, 2) + " s; CPU per run ms: median " + fixed(median(cpu) * 1000, 2) + ", p99 " +
       fixed(percentile(cpu, 99) * 1000, 2) + ", max " + fixed(percentile(cpu, 100) * 1000, 2));
  printRow(figure,
           std::to_string(ok) + "/" + std::to_string(count) + " exit 0, REQ.DAT " + verdict + "; CPU per run " +
               fixed(median(cpu) * 1000, 1) + " ms median, " + fixed(percentile(cpu, 100) * 1000, 1) + " ms max, " +
               fixed(total, 2) + " s in all, " + fixed(wall, 1) + " s wall",
           "-", goal, ok == count && valid);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: door_bench idle SECONDS RUNS | echo KEYS RUNS | display RUNS | display-console RUNS MIB |\n"
               "                  startup RUNS | nodes COUNT\n");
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
    if (what == "idle") return idleFigure(arg(2, 30), static_cast<int>(arg(3, 3)));
    if (what == "echo") return echoFigure(static_cast<int>(arg(2, 10000)), static_cast<int>(arg(3, 3)));
    if (what == "display") return displayFigure(static_cast<int>(arg(2, 5)));
    if (what == "display-console") return displayConsoleFigure(static_cast<int>(arg(2, 3)), static_cast<int>(arg(3, 1)));
    if (what == "startup") return startupFigure(static_cast<int>(arg(2, 10)));
    if (what == "nodes") return nodesFigure(static_cast<int>(arg(2, 250)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "door_bench %s: %s\n", what.c_str(), e.what());
    return 1;
  }
  return usage();
}
