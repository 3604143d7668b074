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
  // The same in the monitor folder open as `dirFd`.
  static std::unique_ptr<MonitorConnection> connectIn(int dirFd, pid_t pid, std::string& why);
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
  std::string clock;  // the minutes left as its status row shows them
};

// The runs offering a monitor in the monitor folder `base`/`folder`, lowest
// pid first; only those that answer. `why` is set (and nothing listed) when
// the folder cannot be used.
std::vector<RunListing> listRuns(const std::string& base, std::string_view folder, std::string& why);

// The run an argument names: a pid with a socket, else a node number.
// 0 when none matches; -1 when more than one run has that node.
pid_t findRun(const std::vector<RunListing>& runs, const std::string& arg);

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
