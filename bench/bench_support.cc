/*
 * Runs a program as a board would and plays its caller, so that the benchmarks can time it from
 * outside. A scratch folder is filled first, then a process is spawned in it with one end of a
 * socketpair or pty, while the other end stays here, non-blocking. Everything read from that end
 * is appended to one buffer, and a mark in it separates what a script has already matched from
 * what it still waits for. The scripted steps move that mark forward and so must run in screen
 * order. Processor time and memory come from the live process, so they are read before the wait
 * that reaps it.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace wishlizt::bench {

namespace fs = std::filesystem;

Node::Node() {
  std::string templ = (fs::temp_directory_path() / "wishlizt-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
}

Node::~Node() {
  std::error_code ec;
  // The error_code form does not throw for a file system error, which would end the program if it
  // left a destructor.
  fs::remove_all(dir_, ec);
}

void Node::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: writing to a stream that failed to open leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
}

std::string Node::read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, not an exception.
  s << in.rdbuf();
  return s.str();
}

void Node::installDemo() const {
  for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
    // Existing files are replaced, so a benchmark's own INFO.ANS has to be written after this
    // call.
    fs::copy_file(fs::path(WISHLIZT_DATA_DIR) / name, dir_ / name, fs::copy_options::overwrite_existing);
  }
}

std::string doorSys(std::string_view userName, int minutes) {
  // The reader knows each value by its line number, so the empty line must stay. The time left
  // appears twice, in seconds and in minutes: 60 gives "3600" and then "60".
  const std::string lines[20] = {"COM1:",
                                 "38400",
                                 "8",
                                 "1",
                                 "38400",
                                 "Y",
                                 "Y",
                                 "Y",
                                 "Y",
                                 std::string(userName),
                                 "Somewhere",
                                 "555-0100",
                                 "555-0101",
                                 "",
                                 "10",
                                 "3",
                                 "12/23/26",
                                 std::to_string(minutes * 60),
                                 std::to_string(minutes),
                                 "GR"};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

namespace {

// The path an environment variable names, made absolute; empty when unset.
std::string pathFromEnv(const char* name) {
  const char* path = std::getenv(name);
  // Made absolute because the child changes to the node folder before exec, where a relative path
  // would lead elsewhere. An empty value counts as unset.
  return path != nullptr && *path != '\0' ? fs::absolute(path).string() : std::string();
}

// A number field of /proc/<pid>/status ("VmHWM:", ...); -1 when not there.
long procStatusField(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Matching at the start of the line keeps "voluntary_ctxt_switches:" from taking the
    // "nonvoluntary_ctxt_switches:" line. strtol skips the blanks and stops at the unit, so
    // "VmHWM:  5120 kB" gives 5120.
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

std::string doorBinary() {
  const std::string door = pathFromEnv("BENCH_DOOR");
  return door.empty() ? WISHLIZT_BINARY : door;
}

std::string beforeDoorBinary() {
  const std::string door = pathFromEnv("BENCH_BEFORE_DOOR");
  // A path that does not exist counts as none given, so the comparison is left out instead of
  // failing at the spawn.
  return !door.empty() && fs::exists(door) ? door : std::string();
}

namespace {

// Both ends of a line for `how`: [0] the caller's, held here, [1] the
// program's, closed here once it is spawned; -1s when none could be made.
std::array<int, 2> openLine(const Spawn& how) {
  std::array<int, 2> ends{-1, -1};
  if (how.line == Line::Pty) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, &ws) != 0) return {-1, -1};
    // Neither end may leak into a spawned program: one that held a copy of the master would keep
    // the line up after the caller hangs up.
    for (int fd : ends) fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (how.rawPty) {
      // The mode belongs to the terminal, not to this descriptor, so the program finds it raw when
      // it opens the slave by name.
      termios t{};
      tcgetattr(ends[1], &t);
      cfmakeraw(&t);
      tcsetattr(ends[1], TCSANOW, &t);
    }
    return ends;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {-1, -1};
  if (how.socketBuffer > 0) {
    for (int fd : sv) {
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &how.socketBuffer, sizeof how.socketBuffer);
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &how.socketBuffer, sizeof how.socketBuffer);
    }
  }
  return {sv[0], sv[1]};
}

}  // namespace

// The destructor does not run when a constructor throws, so the failure paths after openLine close
// the descriptors themselves.
Door::Door(const fs::path& folder, const std::vector<std::string>& args, const std::string& binary, const Spawn& how) {
  const std::array<int, 2> ends = openLine(how);
  if (ends[0] < 0) throw std::runtime_error("no line for the program");
  errFile_ = folder / how.errors;
  std::vector<std::string> argvS{binary.empty() ? doorBinary() : binary};
  argvS.insert(argvS.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvS.size());
  // These pointers lead into argvS, which must not change or go away before the spawn; envp
  // depends on envS in the same way.
  for (auto& a : argvS) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envS;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(how.environment.begin(), how.environment.end(), [&](const std::string& mine) {
      // Names are compared with their '=', so "TERM=xterm" replaces TERM but leaves TERMINFO
      // alone. The old entry is dropped because a lookup in a list with both could find that one
      // first.
      return entry.substr(0, entry.find('=') + 1) == std::string_view(mine).substr(0, mine.find('=') + 1);
    });
    if (!replaced) envS.emplace_back(entry);
  }
  envS.insert(envS.end(), how.environment.begin(), how.environment.end());
  std::vector<char*> envp;
  envp.reserve(envS.size() + 1);
  for (auto& e : envS) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Spawned, not forked: a fork of this program (a thread and a buffer a
  // caller, hundreds of them in the node figure) would charge the copy of
  // its memory and the tearing down of it at exec to the door.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // File actions run in the order they are added. The error file is opened after this change of
  // folder, so a relative `folder` would be looked up inside itself.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  short flags = POSIX_SPAWN_SETSIGDEF;
  char slave[64] = "";
  if (how.line == Line::Pty && ptsname_r(ends[0], slave, sizeof slave) != 0) {
    for (int fd : ends) close(fd);
    throw std::runtime_error("no pty name");
  }
  switch (how.line) {
    case Line::Socket:
      posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
      posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
      break;
    case Line::Pty:
      // Opened by name after the new session begins, so it becomes the
      // session's controlling terminal.
      posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, 0, 1);
      break;
    case Line::Door32:
      // The copy made by dup2 lacks close-on-exec, so it outlives the exec while the original is
      // closed. Should the caller's end have this number here, only the child's copy of it is
      // replaced.
      posix_spawn_file_actions_adddup2(&actions, ends[1], kDoor32Handle);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, 0, 1);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and door_bench ignores SIGPIPE; the program
  // should start with the default, as it would under a board.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (how.line == Line::Pty) {
    // A session leader without a terminal takes the first one it opens as its controlling
    // terminal. The other lines need only a process group of their own, apart from the
    // benchmark's.
    flags |= POSIX_SPAWN_SETSID;
  } else {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  // Taken after all the preparation, so a start-up time holds the spawn and the program's own work
  // only.
  execNs_ = monotonicNanos();
  // The error comes back as the return value, not in errno.
  const int failed = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process held the program's end too, the caller's end would never report end of
  // stream after the exit.
  close(ends[1]);
  if (failed != 0) {
    close(ends[0]);
    throw std::runtime_error("cannot start " + argvS[0] + ": " + std::strerror(failed));
  }
  fd_ = ends[0];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Door::Door(pid_t pid, int fd) : pid_(pid), fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }

Door::~Door() {
  // -2 means not yet reaped. Once wait() has reaped the process its pid may belong to another, so
  // it must not be signalled any more.
  if (status_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

int64_t Door::execNs() const { return execNs_; }

bool Door::readSome(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  const int64_t deadline = monotonicNanos() + static_cast<int64_t>(timeout.count()) * 1000000;
  for (;;) {
    char buf[65536];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      received_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) return false;
    // A pty whose slave side is closed fails with EIO instead of returning 0; that ends the stream
    // here as well.
    if (errno != EAGAIN && errno != EINTR) return false;
    const int64_t left = deadline - monotonicNanos();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // Less than a millisecond left is rounded up to 1, since a timeout of 0 would turn the rest of
    // the wait into a busy loop.
    poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left / 1000000)));
  }
}

bool Door::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const int64_t deadline = monotonicNanos() + static_cast<int64_t>(timeout.count()) * 1000000;
  for (;;) {
    // Each pass searches again from the mark, so a text split over two reads is still found. After
    // a match the mark lies behind it, and the same bytes cannot satisfy the next wait.
    const size_t at = received_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    const int64_t left = deadline - monotonicNanos();
    if (left <= 0) return false;
    if (!readSome(std::chrono::milliseconds(left / 1000000 + 1)) && received_.find(text, mark_) == std::string::npos)
      return false;
  }
}

long Door::readUpTo(size_t most) {
  if (fd_ < 0) return -1;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, std::min(most, sizeof buf));
    if (n > 0) {
      received_.append(buf, static_cast<size_t>(n));
      return n;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN ? 0 : -1;
  }
}

void Door::drain(std::chrono::milliseconds quiet) {
  // Every piece that arrives starts the quiet time anew, so a program that keeps writing keeps
  // this going; end of stream ends it too.
  while (readSome(quiet)) {}
}

void Door::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      readSome(1ms);  // the door may be blocked on its own output
    } else {
      return;
    }
  }
}

void Door::signal(int sig) const {
  if (status_ == -2 && pid_ > 0) kill(pid_, sig);
}

void Door::hangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int Door::wait(std::chrono::milliseconds timeout) {
  if (status_ != -2) return status_;
  const int64_t deadline = monotonicNanos() + static_cast<int64_t>(timeout.count()) * 1000000;
  // The exit wakes this wait at once (the rush's clock ends there), and the
  // line is read meanwhile, so a door writing to a full socket is not stalled.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  bool lineOpen = fd_ >= 0;
  for (;;) {
    int st = 0;
    // Asked before the deadline is checked, so an exit just at the deadline still gives its real
    // status. The same call fills usage_.
    const pid_t r = wait4(pid_, &st, WNOHANG, &usage_);
    if (r == pid_) {
      // A process ended by SIGTERM (15) gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    const int64_t left = deadline - monotonicNanos();
    if (left <= 0) {
      kill(pid_, SIGKILL);
      wait4(pid_, nullptr, 0, &usage_);
      status_ = -1;
      break;
    }
    pollfd p[2] = {{exited, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int waitMs = static_cast<int>(std::min<int64_t>(exited < 0 ? 2 : 1000, left / 1000000 + 1));
    // A line at its end stays ready for ever; leaving it out of the poll keeps the loop from
    // spinning until the exit.
    if (poll(p, lineOpen ? 2 : 1, waitMs) > 0 && lineOpen && p[1].revents != 0) {
      while (true) {
        const long n = readUpTo(65536);
        if (n < 0) lineOpen = false;
        if (n <= 0) break;
      }
    }
  }
  if (exited >= 0) close(exited);
  return status_;
}

double Door::cpuSeconds() const { return cpuSecondsOf(pid_); }

double cpuSecondsOf(pid_t pid) {
  clockid_t clock;
  timespec ts{};
  // Fails once the process has been reaped, giving -1; after wait() the figures are in usage().
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// This status file counts the main thread's switches only, not those of other threads.
long wakeupsOf(pid_t pid) { return procStatusField(pid, "voluntary_ctxt_switches:"); }

long Door::peakResidentKb() const { return procStatusField(pid_, "VmHWM:"); }

std::string Door::errors() const {
  std::ifstream in(errFile_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The screen file's last look for a stop key comes just after its last
// piece; Enter before that look would be taken as a hot key and dropped, so
// the caller waits for quiet, and presses again if nothing comes of it.
bool pressEnterAfterScreen(Door& door, std::string_view next, std::string& why) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    door.drain(30ms);
    door.send("\r");
    if (door.waitFor(next, 3s)) return true;
  }
  why = "the door did not go on after Enter";
  return false;
}

}  // namespace

bool toMenu(Door& door, size_t infoBytes, std::string& why) {
  if (!door.waitFor(screen::kHint)) {
    why = "no INFO.ANS hint";
    return false;
  }
  // With the hint ending at 100 and a file of 2000 bytes, the screen ends at 2100. The count holds
  // only on a line that passes the file unchanged, and moving the mark there keeps the file's own
  // bytes from matching the next hint.
  const size_t infoEnd = door.mark() + infoBytes;
  while (door.received().size() < infoEnd) {
    if (!door.readSome(10s)) {
      why = "INFO.ANS did not arrive whole";
      return false;
    }
  }
  door.setMark(infoEnd);
  if (!pressEnterAfterScreen(door, screen::kHint, why)) return false;
  if (!door.waitFor(screen::kMenuEnd)) {
    why = "no menu";
    return false;
  }
  return true;
}

bool toDescribe(Door& door, std::string& why) {
  door.send(screen::kRight);
  if (!door.waitFor(screen::kYesEnd)) {
    why = "the bar did not move to Yes";
    return false;
  }
  door.send("\r");
  // Both are needed, in this order: the cursor's move back over the 46 places comes after the
  // prompt, once the field is drawn and ready for keys.
  if (!door.waitFor("Describe your request: ") || !door.waitFor(screen::kDescribeField)) {
    why = "no request field";
    return false;
  }
  return true;
}

double median(std::vector<double> v) {
  // NAN compares false with any limit, so a figure without values cannot count as met.
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // For 1, 2, 3, 4 the middle pair gives 2.5. The vector is taken by value because sorting would
  // reorder the caller's runs.
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string spread(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return fixed(median(v), decimals) + " (" + fixed(*lo, decimals) + " to " + fixed(*hi, decimals) + ")";
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // With 10 values, p 99 gives ceil(9.9) = 10, the largest, and p 50 gives the fifth. The clamp
  // keeps a rank of 0 from reaching before the first value.
  const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void printRow(std::string_view figure, std::string_view measured, std::string_view baseline, std::string_view goal,
              bool met) {
  // A string_view need not end in a null, so each field is printed with its length. Tabs separate
  // the fields, which must hold none themselves.
  std::printf("ROW\t%.*s\t%.*s\t%.*s\t%.*s\t%s\n", static_cast<int>(figure.size()), figure.data(),
              static_cast<int>(measured.size()), measured.data(), static_cast<int>(baseline.size()), baseline.data(),
              static_cast<int>(goal.size()), goal.data(), met ? "met" : "MISSED");
  std::fflush(stdout);
}

void printSkipped(std::string_view figure, std::string_view goal, std::string_view why) {
  // The reason takes the measured column and "-" the baseline, so the row has as many columns as a
  // measured one.
  std::printf("ROW\t%.*s\tnot measured: %.*s\t-\t%.*s\tskipped\n", static_cast<int>(figure.size()), figure.data(),
              static_cast<int>(why.size()), why.data(), static_cast<int>(goal.size()), goal.data());
  std::fflush(stdout);
}

}  // namespace wishlizt::bench
