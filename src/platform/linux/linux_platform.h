// The door's platform on Linux: the caller on the standard streams (or a
// serial device), the sysop's terminal through ncurses, ticks from the
// monotonic clock, and poll() as the time-slice release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/identity.h"
#include "platform/linux/linux_log.h"
#include "platform/platform.h"

struct pollfd;

namespace wishlizt {

struct ConsoleKey;

class LinuxLink : public SerialLink {
 public:
  struct Impl;  // the link's state, named for the helpers of its own file
  // The descriptors the caller is on when the board holds the line for us.
  explicit LinuxLink(int inputFd = 0, int outputFd = 1);
  ~LinuxLink() override;
  LinuxLink(const LinuxLink&) = delete;
  LinuxLink& operator=(const LinuxLink&) = delete;

  // A device is opened non-blocking and made raw; the board's line is made
  // raw where it is a terminal. Both are restored as found by close().
  void open(const LineSettings& line) override;
  void sendString(std::string_view bytes) override;
  size_t sendPieces(std::string_view text, size_t piece) override;
  size_t piecesAtOnce(size_t piece) override;
  size_t sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) override;
  bool bytesWaiting() override;
  uint8_t readByte() override;
  bool carrierLost() override;
  void setDtr(bool raised) override;
  void purgeInput() override;
  void flush() override;
  size_t outputHeld() override;
  bool full() override;
  void close() override;
  // A socket (comm type 2, spoken to in telnet) or a read-write descriptor
  // (comm type 1) becomes the caller's line at the next open of the handed
  // line; anything else leaves the standard streams to carry the call.
  std::string adoptHandle(int32_t commType, int32_t handle) override;
  // The descriptor adoptHandle took over, -1 for none.
  int adoptedFd() const;

  // The descriptor to poll for received bytes, -1 when inactive or dead.
  int inputFd() const;
  // Received bytes already read from the descriptor and not yet taken.
  bool inputBuffered() const;
  // The line is full: no input is read until it has room again.
  bool inputPaused() const;
  // The descriptor to poll for room while output is held, else -1.
  int outputFd() const;
  // Writes what is held, as far as the line takes it now.
  void sendHeld();
  // Carrier and DTR are real lines, whose loss no descriptor reports.
  bool watchesModemLines() const;
  // The poll loop saw a hang-up or error on inputFd(): the caller is gone.
  void noteHangup();
  // Whether the board holds a line for us (the driver probe): an adopted
  // handle, or the standard-stream descriptors given at construction with
  // input open for reading, output open for writing, neither /dev/null.
  bool streamsCarryCaller() const;
  // As the streams were at construction, before any file the door opens
  // could take a closed descriptor's number.
  bool streamsAbsent() const;

 private:
  // A device that will not open leaves the line dead.
  void openDevice(const LineSettings& line);

  std::unique_ptr<Impl> impl_;
};

class LinuxConsole : public LocalConsole {
 public:
  // The most descriptors pollFds ever writes.
  static constexpr size_t kMaxPollFds = 10;

  LinuxConsole();
  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  void placeCursor(int row, int col) override;
  void present() override;
  bool startDisplay() override;
  bool hasDisplay() const override;
  bool screenShown() const override;
  // A line for standard error; while the screen is drawn it waits until
  // the terminal is given back, since a redraw would wipe it.
  void reportLine(std::string_view text);
  std::string pollLocalKey() override;
  bool localKeyWaiting() override;
  int16_t readScanKey() override;
  bool altHeld() override;
  void runShell() override;
  // Where the monitor's troubles go: a folder it cannot use, a watcher it
  // turns away. None: they go untold.
  void setLog(SysopLog* log);
  // The caller's line, which the monitor's status record describes.
  void setLine(const LinuxLink* link);
  // The program's monitor folder (ProgramIdentity::monitorFolder); until
  // one is named, no run offers a monitor.
  void setMonitorFolder(std::string_view name);
  // Opens the monitor endpoint in the monitor folder of the current one; a
  // folder that cannot be used is logged and the run goes on unwatched.
  void startMonitor(const RunRecord& record) override;
  MonitorFolderState examineMonitorFolder(std::string& why) const override;

  // The console's part in a wait (the idle pass, the timed pause), in the
  // order a wait asks, after present():
  // Keys wait already, or a watcher's keys had arrived and are queued now:
  // the wait should not sleep.
  bool inputReady();
  // The keyboard's and the monitor's descriptors for the poll set; returns
  // how many were written.
  size_t pollFds(pollfd* out, size_t room) const;
  // Nanoseconds until a frame held back for the watchers is due, -1 when
  // none waits: the longest the wait may sleep for the console's sake.
  int64_t nanosUntilDue() const;
  // What the poll set saw (entries are matched by descriptor, so a set with
  // others in it may be given whole): a keyboard that hung up gives no more
  // keys, watchers are served. With none (after a plain sleep) a frame held
  // back for the watchers goes out.
  void afterWait(const pollfd* fds, size_t count);
  // The terminal the console draws on hung up (as afterWait saw it).
  bool keyboardGone() const;

  // Ends drawing and gives the terminal back as it was found.
  void stopDisplay();
  // A line under the 25 rows, on a terminal that has room for it (the
  // monitor's notices); empty clears it.
  void setNotice(std::string_view text);
  // The next key as decoded, ALT chords included, for a console that passes
  // its keys on (the monitor); false when none is waiting.
  bool takeKey(ConsoleKey& key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// BIOS ticks from the monotonic clock, so that the wall clock moving never
// moves the door's timing; pauses keep the console's duties.
class LinuxClock : public Clock {
 public:
  // Counts from the ticks since local midnight.
  explicit LinuxClock(LinuxConsole& console);
  // Counts from `startTicks` (tests start it just short of the wrap).
  LinuxClock(LinuxConsole& console, TickCount startTicks);

  TickCount readTicks() override;
  void waitTicks(Ticks n) override;
  // Nanoseconds until readTicks() reaches `tick`; 0 when it has (see
  // ticksUntil).
  int64_t nanosUntilTick(TickCount tick) const;

 private:
  int64_t totalTicks(int64_t nowNs) const;
  int64_t nsOfTick(int64_t tick) const;

  LinuxConsole& console_;
  int64_t originNs_;
  double originTicks_;  // the tick count (with its fraction) at originNs_
  // The count last read, and the nanoseconds over which it holds.
  TickCount tick_;
  int64_t tickUntilNs_ = 0;
  bool nearTickEnd_ = true;
};

// The door's questions answered on Linux: the board holds the line when the
// caller is on the standard streams (or a line it handed over), no
// multitasker runs us (the kernel shares the processor by itself), and the
// slice goes back as a poll on every input until the wake tick.
class LinuxHost : public Host {
 public:
  LinuxHost(LinuxLink& link, LinuxConsole& console, LinuxClock& clock)
      : link_(link), console_(console), clock_(clock) {}
  bool driverHoldsLine() override { return link_.streamsCarryCaller(); }
  bool standardStreamsEmpty() override { return link_.streamsAbsent(); }
  MultitaskerCode multitasker() override { return 0; }
  void releaseSlice(TickCount wakeTick) override;
  void wakeOnReadable(int fd) override { wakeFd_ = fd; }

 private:
  LinuxLink& link_;
  LinuxConsole& console_;
  LinuxClock& clock_;
  int wakeFd_ = -1;
};

// One of each for a program that gives its identity: its log ident and its
// monitor folder are taken from there.
struct LinuxPlatform {
  explicit LinuxPlatform(const ProgramIdentity& identity);
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;
  LinuxLink link;
  LinuxConsole console;
  LinuxClock clock{console};
  LinuxHost host{link, console, clock};
  LinuxLog log;
  Platform platform() { return Platform{&link, &console, &clock, &host, &log}; }
};

// SIGPIPE and SIGXFSZ ignored; the signals that end a run (SIGHUP, SIGTERM,
// SIGINT, SIGQUIT, SIGALRM, SIGXCPU) noted; the user and profiling signals
// disregarded. LinuxPlatform installs them.
void installSignalHandlers();
// True once a signal that ends a run arrived; the link reports it as
// carrier loss, so the run ends through the door's own end.
bool hangupSignalled();
// Whether output to `fd` may be gathered into larger writes: only where the
// line is fast enough for a stop key to act within a piece anyway
// (sockets, ptys, pipes and files), never on a serial line.
bool gathersOutput(int fd);

}  // namespace wishlizt
