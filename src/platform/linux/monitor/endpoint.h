// The door's side of the monitor: a Unix socket in the monitor folder that lets
// the board's own user (or root) watch the local screen of a headless run
// and type on its keyboard. Everything lives as long as the endpoint does:
// its destructor takes the socket and the status record away again.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/console_keys.h"
#include "platform/linux/monitor/protocol.h"
#include "platform/local_console.h"
#include "platform/sysop_log.h"

namespace wishlizt {

class MonitorEndpoint {
 public:
  // Watchers beyond this many are turned away.
  static constexpr size_t kMaxWatchers = 8;
  // The poll set never needs more entries than this.
  static constexpr size_t kMaxPollFds = 1 + kMaxWatchers;
  static constexpr int64_t kFrameIntervalNs = 1000000000 / 30;

  // Clears what killed runs left in the monitor folder `base`/`folder`,
  // then listens there. Null, with `why` set, when the folder cannot be
  // used. Refused watchers are told to `log` (none: not told). The status
  // record says whether the sysop's hang-up reaches the caller.
  static std::unique_ptr<MonitorEndpoint> open(const std::string& base, std::string_view folder,
                                               const RunRecord& record, std::string& why, SysopLog* log = nullptr,
                                               bool hangUpDropsCaller = true);
  ~MonitorEndpoint();
  MonitorEndpoint(const MonitorEndpoint&) = delete;
  MonitorEndpoint& operator=(const MonitorEndpoint&) = delete;

  // The listening socket, and every watcher: for reading, and for writing
  // while output waits for it. Returns how many were written to `out`.
  size_t pollFds(pollfd* out, size_t room) const;
  // Takes new watchers and their keys and sends what waits, never blocking.
  // Keys of the watcher in control join `keys` while it holds fewer than
  // `keyRoom`.
  void service(std::deque<ConsoleKey>& keys, size_t keyRoom);
  bool watched() const { return !watchers_.empty(); }
  // A watcher's keys have arrived whole and wait for service(): the door
  // should not sleep on its descriptors meanwhile.
  bool keysPending() const;
  // Sends every watcher what changed since it last heard, unless a frame
  // went out less than kFrameIntervalNs ago (`force` sends regardless).
  void publish(const monitor::ScreenState& screen, int64_t nowNs, bool force);
  // Nanoseconds until a held-back frame may go, -1 when none waits.
  int64_t nanosUntilDue(int64_t nowNs) const;
  // What the door holds for its watchers, both ways, in bytes.
  size_t queuedBytes() const;

 private:
  MonitorEndpoint() = default;
  struct Watcher {
    int fd = -1;
    std::string in, out;
    monitor::ScreenState sent;
    bool sentValid = false;
    bool control = false;
    bool toldWatching = false;
    bool closing = false;  // goes once its output is out
  };
  void accept();
  bool readFrom(Watcher& w, std::deque<ConsoleKey>& keys, size_t keyRoom);
  static bool flush(Watcher& w);
  void drop(size_t i);
  void handOverControl();
  void removeFiles();

  SysopLog* log_ = nullptr;
  RunRecord record_;
  int dirFd_ = -1;
  int listenFd_ = -1;
  pid_t pid_ = 0;
  // A folder shared by the board's group: its members may watch too.
  bool shared_ = false;
  gid_t group_ = 0;
  std::vector<Watcher> watchers_;
  int64_t lastFrameNs_ = 0;
  bool held_ = false;  // a frame was held back
};

}  // namespace wishlizt
