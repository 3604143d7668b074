// What the door benchmarks share: scratch node folders, the real door on a
// socketpair with the caller's side scripted, and the arithmetic of medians.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/monotonic.h"

namespace wishlizt::bench {

using namespace std::chrono_literals;

// A scratch node folder, removed with everything in it at the end.
class Node {
 public:
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  // INFO.ANS, REQUEST.ANS, REQ.DAT and WISH.CFG of the demo board.
  void installDemo() const;

 private:
  std::filesystem::path dir_;
};

// A DOOR.SYS for an ANSI caller on COM1; lines end in CR LF.
inline constexpr int kDoorSysMinutes = 60;
std::string doorSys(std::string_view userName, int minutes = kDoorSysMinutes);

// The door this benchmark measures: BENCH_DOOR, else this build's.
std::string doorBinary();
// The door before these changes, for the figures measured beside it:
// BENCH_BEFORE_DOOR, empty when none was given.
std::string beforeDoorBinary();

// How a spawned program meets its caller. Socket: its standard streams are
// one end of a socketpair, as a board's driver hands a line over. Pty: they
// are a pty's slave, its controlling terminal in a session of its own,
// cooked as boards often leave it. Door32: it inherits a socketpair end as
// descriptor kDoor32Handle, the number a DOOR32.SYS names, with /dev/null
// on its standard streams.
enum class Line { Socket, Pty, Door32 };
inline constexpr int kDoor32Handle = 3;

struct Spawn {
  Line line = Line::Socket;
  int socketBuffer = 0;                  // bytes, for both ends' buffers; 0: the system's
  bool rawPty = false;                   // the pty made raw first, for a program that leaves it as it is
  std::string errors = "door.err";       // the file in the folder standard error goes to
  std::vector<std::string> environment;  // NAME=VALUE, over this program's own
};

// The real door in `folder`, the caller's end of its line held here.
class Door {
 public:
  // `binary` empty: doorBinary(); a bare name is looked up in PATH.
  Door(const std::filesystem::path& folder, const std::vector<std::string>& args, const std::string& binary = "",
       const Spawn& how = {});
  // A door some other code started, with the caller's end `fd`.
  static Door adopt(pid_t pid, int fd) { return Door(pid, fd); }
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t pid() const { return pid_; }
  // CLOCK_MONOTONIC just before the door was spawned (0 for one adopted).
  int64_t execNs() const;

  // Reads until what arrived since the last match holds `text`; false on
  // timeout or end of stream.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 10s);
  // Blocks until at least one byte more has arrived; false on end of stream
  // or timeout.
  bool readSome(std::chrono::milliseconds timeout);
  // Reads until `quiet` passes with nothing new.
  void drain(std::chrono::milliseconds quiet);
  // One read of at most `most` bytes of what is there, without waiting:
  // the bytes taken, 0 when none were, -1 at the end of the stream.
  long readUpTo(size_t most);
  // The caller's end of the line (the pty's master for a pty).
  int fd() const { return fd_; }
  void send(std::string_view bytes);
  void hangUp();
  void signal(int sig) const;
  // Exit status (128 + signal for a signal), or -1 when it had to be killed.
  int wait(std::chrono::milliseconds timeout = 30s);
  const rusage& usage() const { return usage_; }

  // What arrived; mark() is where the last waitFor match ended.
  const std::string& received() const { return received_; }
  size_t mark() const { return mark_; }
  void setMark(size_t at) { mark_ = at; }
  void forget() {
    received_.clear();
    mark_ = 0;
  }

  // The door's processor time so far, from its own CPU clock.
  double cpuSeconds() const;
  // VmHWM of the running door, in KiB; -1 when unreadable.
  long peakResidentKb() const;
  std::string errors() const;

 private:
  Door(pid_t pid, int fd);
  pid_t pid_ = -1;
  int fd_ = -1;
  int64_t execNs_ = 0;
  std::filesystem::path errFile_;
  std::string received_;
  size_t mark_ = 0;
  int status_ = -2;
  rusage usage_{};
};

// The demo board's screens as the caller receives them, for an ANSI caller.
namespace screen {
inline constexpr std::string_view kHint = "\fPress S to Stop or P to Pause\r\n\r\n";
inline constexpr std::string_view kMenuEnd = "\x1b[33m[\x1b[37m No \x1b[33m]";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kYesEnd = "\x1b[33m[\x1b[37m Yes \x1b[33m]";
inline constexpr std::string_view kDescribeField = "\x1b[46D";
}  // namespace screen

// From the start of the call to the bar on " No ": INFO.ANS (of `infoBytes`
// bytes), Enter, the request screen and the menu.
bool toMenu(Door& door, size_t infoBytes, std::string& why);
// From the bar on " No " to the empty field after "Describe your request: ".
bool toDescribe(Door& door, std::string& why);

// Sleeps that ended so far (the voluntary context switches of /proc), and
// the processor time in seconds (user and system), of a running process.
long wakeupsOf(pid_t pid);
double cpuSecondsOf(pid_t pid);

double median(std::vector<double> v);
// "median (min to max)" with `decimals` places.
std::string spread(const std::vector<double>& v, int decimals);
// Nearest-rank percentile, p in (0, 100].
double percentile(std::vector<double> v, double p);

// One row of the results table, on standard output for bench/run.sh.
void printRow(std::string_view figure, std::string_view measured, std::string_view baseline, std::string_view goal,
              bool met);
// A row for a figure that could not be measured.
void printSkipped(std::string_view figure, std::string_view goal, std::string_view why);
std::string fixed(double v, int decimals);

}  // namespace wishlizt::bench
