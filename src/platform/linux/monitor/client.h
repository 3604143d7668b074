// The watcher's side of the monitor: finding the door runs of a folder and
// following one of them. Used by wishlizt-monitor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/console_keys.h"
#include "platform/linux/monitor/folder.h"
#include "platform/linux/monitor/protocol.h"

namespace wishlizt {

class MonitorConnection {
 public:
  // Connects to the run with this pid in the monitor folder
  // `base`/`folder`. Null, with `why` set, when there is no such run or it
  // cannot be reached.
  static std::unique_ptr<MonitorConnection> connect(const std::string& base, std::string_view folder, pid_t pid,
                                                    std::string& why);
  // The same in the monitor folder open as `dirFd`, through the socket
  // `name` when given. The door must be the process `pid`: a socket
  // someone else planted under its name is refused.
  static std::unique_ptr<MonitorConnection> connectIn(int dirFd, pid_t pid, std::string& why,
                                                      const std::string& name = {});
  ~MonitorConnection();
  MonitorConnection(const MonitorConnection&) = delete;
  MonitorConnection& operator=(const MonitorConnection&) = delete;

  int fd() const { return fd_; }
  // Takes what the door sent, waiting up to `timeoutMs` for the first byte.
  // False once the door has gone (or sent something it should not).
  bool receive(int timeoutMs);
  // Receives until `done` holds or the time runs out; false on timeout or
  // when the door has gone.
  template <typename Done>
  bool receiveUntil(Done done, int timeoutMs);

  const monitor::ScreenState& screen() const { return screen_; }
  uint64_t frames() const { return frames_; }
  bool hasControl() const { return control_; }
  // Notices from the door not yet taken.
  std::vector<std::string> takeNotices();

  bool sendKey(const ConsoleKey& key);

 private:
  MonitorConnection() = default;
  int fd_ = -1;
  std::string in_;
  monitor::ScreenState screen_;
  uint64_t frames_ = 0;
  bool control_ = false;
  std::vector<std::string> notices_;
};

// One running door run as the listing shows it.
struct RunListing {
  monitor::RunStatus status;
  std::string clock;   // the minutes left as its status row shows them
  std::string socket;  // its socket's name in the folder
  // On another machine (or pid namespace): listed from its record, never
  // connected to; it is watched from its own machine.
  bool elsewhere = false;
};

// The runs offering a monitor in the monitor folder `base`/`folder`, lowest
// pid first: those of this machine that answer, and those of others. `why` is set (and nothing listed) when
// the folder cannot be used.
std::vector<RunListing> listRuns(const std::string& base, std::string_view folder, std::string& why);

// The run of this machine an argument names: a pid with a socket, else a
// node number. 0 when none matches; -1 when more than one run has that
// node. With `elsewhere`, the same among other machines' runs.
pid_t findRun(const std::vector<RunListing>& runs, const std::string& arg, bool elsewhere = false);

// The status row's clock as a listing column: "20 min", "paused".
std::string minutesColumn(const std::string& clock);
// "1:05" for 65 minutes and so on; "0:00" below a minute.
std::string durationColumn(int64_t seconds);

template <typename Done>
bool MonitorConnection::receiveUntil(Done done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done(*this)) {
    if (std::chrono::steady_clock::now() >= deadline || !receive(20)) return done(*this);
  }
  return true;
}

}  // namespace wishlizt
