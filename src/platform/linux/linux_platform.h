// The door's platform on Linux: the caller on the standard streams (or a
// serial device), the sysop's terminal through ncurses, ticks from the
// monotonic clock, and poll() as the time-slice release.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/linux_log.h"
#include "platform/platform.h"

struct pollfd;

namespace wishlizt {

struct ConsoleKey;

class LinuxLink : public SerialLink {
 public:
  // The descriptors the caller is on when the board holds the line for us.
  explicit LinuxLink(int inputFd = 0, int outputFd = 1);
  ~LinuxLink() override;
  LinuxLink(const LinuxLink&) = delete;
  LinuxLink& operator=(const LinuxLink&) = delete;

  void open(int16_t port, int16_t& irqLine, int16_t dataBits, int16_t parity, int16_t stopBits, int32_t speed,
            int16_t flowControl, int16_t useFossil) override;
  void setCarrierPolicy(int16_t policy) override;
  void sendString(std::string_view bytes) override;
  int16_t bytesWaiting() override;
  uint8_t readByte() override;
  int16_t carrierLost() override;
  void setDtr(int16_t level) override;
  void purgeInput() override;
  void flush() override;
  void close() override;
  // A socket (comm type 2, spoken to in telnet) or a read-write descriptor
  // (comm type 1) becomes the caller's line at the next open on the driver
  // path; anything else leaves the standard streams to carry the call.
  std::string adoptHandle(int32_t commType, int32_t handle) override;
  // The descriptor adoptHandle took over, -1 for none.
  int adoptedFd() const;

  // The direct-port path of open() on a named device (open() uses
  // /dev/ttyS0-3); a device that will not open leaves the link dead.
  void openDevice(const std::string& path, int16_t dataBits, int16_t parity, int16_t stopBits, int32_t speed,
                  int16_t flowControl);

  // The descriptor to poll for received bytes, -1 when inactive or dead.
  int inputFd() const;
  // Received bytes already read from the descriptor and not yet taken.
  bool inputBuffered() const;
  // The poll loop saw a hang-up or error on inputFd(): the caller is gone.
  void noteHangup();
  // Whether the board holds a line for us (the driver probe): an adopted
  // handle, or the standard-stream descriptors given at construction with
  // input open for reading and not /dev/null and output open for writing.
  bool streamsCarryCaller() const;

 private:
  struct Impl;
  Impl* impl_;
};

class LinuxConsole : public LocalConsole {
 public:
  LinuxConsole();
  // Starts the tick count from `startTicks` instead of the ticks since
  // local midnight (tests start it just short of the wrap).
  explicit LinuxConsole(int32_t startTicks);
  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  void placeCursor(int row, int col) override;
  int videoClass() override;
  void present() override;
  bool startDisplay() override;
  bool hasDisplay() const override;
  // A line for standard error; while the screen is drawn it waits until
  // the terminal is given back, since a redraw would wipe it.
  void reportLine(std::string_view text);
  std::string pollLocalKey() override;
  int16_t localKeyWaiting() override;
  int16_t readScanKey() override;
  int16_t altKeyUp() override;
  int32_t readTicks() override;
  void waitTicks(int16_t n) override;
  void runShell() override;
  // Where the monitor's troubles go: a folder it cannot use, a watcher it
  // turns away. None: they go untold.
  void setLog(SysopLog* log);
  // Opens the monitor endpoint in the current folder; a folder that cannot
  // be used is logged and the run goes on unwatched.
  void startMonitor(const RunRecord& record) override;

  // The keyboard descriptor to poll, -1 when headless.
  int inputFd() const;
  // Keys already decoded and waiting in the queue.
  bool keysQueued() const;
  // The poll loop saw a hang-up or error on inputFd(): no more keys.
  void noteHangup();
  // Nanoseconds until the tick count next changes.
  int64_t nanosUntilNextTick() const;
  // Ends drawing and gives the terminal back as it was found.
  void stopDisplay();

  // The monitor's descriptors for the poll set (none without a monitor);
  // returns how many were written.
  size_t monitorPollFds(pollfd* out, size_t room) const;
  // Takes watchers and their keys when the poll set says they are ready.
  void serviceMonitor();
  // A watcher's keys wait, read but not yet queued.
  bool monitorKeysPending() const;
  // Nanoseconds until a held-back frame for the watchers may go, -1 when
  // none waits.
  int64_t nanosUntilMonitorDue() const;
  // Sends the watchers the last screen and takes the endpoint away.
  void stopMonitor();

  // A line under the 25 rows, on a terminal that has room for it (the
  // monitor's notices); empty clears it.
  void setNotice(std::string_view text);
  // The next key as decoded, ALT chords included, for a console that passes
  // its keys on (the monitor); false when none is waiting.
  bool takeKey(ConsoleKey& key);

 private:
  struct Impl;
  Impl* impl_;
};

class LinuxServices : public LowLevelServices {
 public:
  LinuxServices(LinuxLink& link, LinuxConsole& console) : link_(link), console_(console) {}
  Registers interrupt(uint8_t vector, Registers in) override;
  void yieldSlice() override;

 private:
  LinuxLink& link_;
  LinuxConsole& console_;
};

struct LinuxPlatform {
  LinuxPlatform();
  ~LinuxPlatform();
  LinuxLink link;
  LinuxConsole console;
  LinuxServices services{link, console};
  LinuxLog log{&link, &console};
  Platform platform() { return Platform{&link, &console, &services, &log}; }
};

// SIGPIPE and SIGXFSZ ignored, SIGHUP and SIGTERM noted; LinuxPlatform installs them.
void installSignalHandlers();
// True once SIGHUP or SIGTERM arrived; the link reports it as carrier loss.
bool hangupSignalled();

}  // namespace wishlizt
