#include "platform/linux/monitor/endpoint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/linux/monitor/folder.h"

namespace wishlizt {

namespace {

using monitor::MessageType;

// A watcher that lags further behind than this gets no new frames (nor
// notices) until it catches up; the next frame then carries everything
// that changed meanwhile.
constexpr size_t kMaxBacklog = 16384;
// What one pass reads of a watcher: one that sends as fast as the door
// reads would otherwise keep the door in the pass for as long as it likes.
constexpr size_t kMaxReadPerPass = 16384;
constexpr int kAcceptsPerPass = 16;
constexpr int16_t kAltJ = -36;

// Runs whose entries a start looks at beside its own pid's: a folder with
// many runs is cleared over several starts, and no start costs more for
// the runs beside it than these few looks (and its share of listings).
constexpr size_t kRunsCheckedPerStart = 8;
// A socket or a temporary name without its record is a run starting up for
// this long; after that, what a run killed meanwhile left.
constexpr time_t kStartingSeconds = 10;

// Keys whose answers a watcher never reads must not make the door hold
// more for it than its frames do. False when it was not queued.
bool queueNotice(std::string& out, std::string_view text) {
  if (out.size() > kMaxBacklog) return false;
  monitor::appendMessage(out, MessageType::Notice, text);
  return true;
}

struct Entry {
  monitor::RunName run;
  std::string name;
};

// The watcher's groups as the kernel took them when it connected.
bool peerInGroup(int fd, const ucred& peer, gid_t group) {
  if (peer.gid == group) return true;
  gid_t groups[256];
  socklen_t len = sizeof groups;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &len) != 0) return false;
  return std::find(groups, groups + len / sizeof(gid_t), group) != groups + len / sizeof(gid_t);
}

bool readRecord(int dirFd, const std::string& name, monitor::RunStatus& status) {
  std::string text;
  struct stat st{};
  return readSmallFileAt(dirFd, name, 4096, text, st) && !text.empty() && monitor::parseStatus(text, status);
}

bool olderThanStartUp(int dirFd, const std::string& name) {
  struct stat st{};
  return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_mtime < std::time(nullptr) - kStartingSeconds;
}

bool ownedByMe(int dirFd, const std::vector<const Entry*>& entries) {
  for (const Entry* e : entries) {
    struct stat st{};
    if (fstatat(dirFd, e->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) return false;
  }
  return true;
}

// Whether what `pid` has in the folder is left over: the process is gone,
// or the pid now names another process than the one that wrote the record
// (its start time tells them apart). A live run is never asked anything,
// and a record another machine's run wrote is never judged: its pid means
// nothing here.
bool leftOver(int dirFd, pid_t pid, const std::vector<const Entry*>& entries) {
  const Entry* record = nullptr;
  bool socket = false;
  for (const Entry* e : entries) {
    if (e->run.kind == ".info") record = e;
    if (e->run.kind == ".sock") socket = true;
  }
  monitor::RunStatus status;
  const bool readable = record != nullptr && readRecord(dirFd, record->name, status);
  if (readable && !status.machine.empty() && status.machine != monitor::thisMachine().id) return false;
  bool othersProcess = false;
  if (kill(pid, 0) != 0) {
    if (errno != EPERM) return true;  // gone
    // Another user's process: in a folder of one user's runs, never one of
    // ours; in a shared one, its start time tells.
    if (ownedByMe(dirFd, entries)) return true;
    othersProcess = true;
  }
  if (record == nullptr) {
    for (const Entry* e : entries)
      if (olderThanStartUp(dirFd, e->name)) return true;
    return false;
  }
  if (!readable || status.pid != pid) return true;
  // A record from a version that wrote no start time is told by its pid
  // alone, so an upgrade leaves the runs of the version before watchable.
  if (status.processStart != 0) {
    const int64_t start = monitor::processStartTime(pid);
    // Another user's process whose start /proc hides: nothing to judge by.
    if (start < 0 && othersProcess) return false;
    if (start != status.processStart) return true;
  }
  // A record without its socket: the run is taking its files away.
  return !socket;
}

// A folder's listing costs in proportion to its size; up to this size every
// start lists it, and beyond that the share of starts that do shrinks as
// the folder grows, so that what listing costs a start stays the same.
constexpr int64_t kListedBytesPerStart = 8192;

// A number that differs from start to start.
uint64_t startNumber(pid_t self) {
  uint64_t x = static_cast<uint64_t>(self) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(std::time(nullptr)) ^
               static_cast<uint64_t>(clock());
  x ^= x >> 31;
  return x * 0xBF58476D1CE4E5B9u;
}

// What killed runs left behind: their sockets, records and unfinished
// names. Names of this process's pid and machine are an earlier process's;
// of the others a few runs are looked at, from a place that differs each
// start. Names another machine's runs carry are never touched.
void clearStale(int dirFd, pid_t self) {
  const std::string& tag = monitor::machineTag(monitor::thisMachine().id);
  const std::string own = std::to_string(self) + "." + tag;
  // An older door's names of this pid are an earlier process's, as ever.
  for (const char* kind : {".sock", ".info", ".new", ".info.new"}) {
    unlinkat(dirFd, (own + kind).c_str(), 0);
    unlinkat(dirFd, (std::to_string(self) + kind).c_str(), 0);
  }
  const uint64_t number = startNumber(self);
  struct stat folder{};
  if (fstat(dirFd, &folder) != 0) return;
  if (folder.st_size > kListedBytesPerStart &&
      number % static_cast<uint64_t>(folder.st_size) >= static_cast<uint64_t>(kListedBytesPerStart)) {
    return;
  }
  std::vector<Entry> entries;
  for (std::string& name : monitor::folderNames(dirFd)) {
    monitor::RunName run;
    if (!monitor::parseRunName(name, run) || (!run.tag.empty() && run.tag != tag)) continue;
    if (run.pid == self) continue;
    entries.push_back(Entry{std::move(run), std::move(name)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.run.pid != b.run.pid ? a.run.pid < b.run.pid : a.run.tag < b.run.tag;
  });
  // Each run's entries, as ranges of the sorted list.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    while (j < entries.size() && entries[j].run.pid == entries[i].run.pid && entries[j].run.tag == entries[i].run.tag)
      ++j;
    runs.emplace_back(i, j);
    i = j;
  }
  const size_t count = runs.size();
  const size_t first = count == 0 ? 0 : static_cast<size_t>((number >> 17) % count);
  for (size_t k = 0; k < std::min(count, kRunsCheckedPerStart); ++k) {
    const auto [from, to] = runs[(first + k) % count];
    std::vector<const Entry*> mine;
    for (size_t i = from; i < to; ++i) mine.push_back(&entries[i]);
    if (leftOver(dirFd, entries[from].run.pid, mine)) {
      for (const Entry* e : mine) unlinkat(dirFd, e->name.c_str(), 0);
    }
  }
}

// In a shared folder the record is for the group to read, never to write.
bool writeRecord(int dirFd, const std::string& name, const std::string& text, bool shared, gid_t group) {
  const std::string temp = name + ".new";
  unlinkat(dirFd, temp.c_str(), 0);
  const int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = !shared || (fchown(fd, static_cast<uid_t>(-1), group) == 0 && fchmod(fd, 0640) == 0);
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) unlinkat(dirFd, temp.c_str(), 0);
  return ok;
}

}  // namespace

std::unique_ptr<MonitorEndpoint> MonitorEndpoint::open(const std::string& base, std::string_view folder,
                                                       const RunRecord& record, std::string& why, SysopLog* log,
                                                       bool hangUpDropsCaller) {
  std::unique_ptr<MonitorEndpoint> m(new MonitorEndpoint);
  m->pid_ = getpid();
  m->log_ = log;
  m->record_ = record;
  m->dirFd_ = monitor::openFolder(base, folder, true, why);
  if (m->dirFd_ < 0) return nullptr;
  m->shared_ = monitor::folderShared(m->dirFd_, m->group_);
  clearStale(m->dirFd_, m->pid_);

  // Bound under a temporary name and renamed once it listens, so that no
  // other run starting meanwhile takes it for a stale one.
  const std::string temp = std::to_string(m->pid_) + "." + monitor::machineTag(monitor::thisMachine().id) + ".new";
  const std::string name = monitor::socketName(m->pid_);
  sockaddr_un addr{};
  if (!monitor::socketAddress(m->dirFd_, temp, addr, why)) return nullptr;
  m->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m->listenFd_ < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  unlinkat(m->dirFd_, temp.c_str(), 0);
  // Never reachable by others, not even for the moment before the chmod;
  // and nobody connects before it listens, once its group is the folder's.
  const mode_t oldMask = umask(m->shared_ ? 0117 : 0177);
  const bool bound = bind(m->listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  const int bindErrno = errno;
  umask(oldMask);
  if (!bound) {
    why = std::string("bind: ") + std::strerror(bindErrno);
    return nullptr;
  }
  if ((m->shared_ && fchownat(m->dirFd_, temp.c_str(), static_cast<uid_t>(-1), m->group_, AT_SYMLINK_NOFOLLOW) != 0) ||
      fchmodat(m->dirFd_, temp.c_str(), m->shared_ ? 0660 : 0600, 0) != 0 || listen(m->listenFd_, 8) != 0 ||
      renameat(m->dirFd_, temp.c_str(), m->dirFd_, name.c_str()) != 0) {
    why = std::string("socket: ") + std::strerror(errno);
    unlinkat(m->dirFd_, temp.c_str(), 0);
    return nullptr;
  }
  const monitor::RunStatus status{m->pid_,
                                  record,
                                  static_cast<int64_t>(std::time(nullptr)),
                                  monitor::processStartTime(m->pid_),
                                  hangUpDropsCaller,
                                  monitor::thisMachine().id,
                                  monitor::thisMachine().host};
  if (!writeRecord(m->dirFd_, monitor::recordName(m->pid_), monitor::formatStatus(status), m->shared_, m->group_)) {
    why = std::string("status record: ") + std::strerror(errno);
    return nullptr;  // the destructor takes the socket away again
  }
  return m;
}

MonitorEndpoint::~MonitorEndpoint() {
  for (Watcher& w : watchers_) ::close(w.fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  removeFiles();
  if (dirFd_ >= 0) ::close(dirFd_);
}

void MonitorEndpoint::removeFiles() {
  if (dirFd_ < 0 || listenFd_ < 0) return;
  unlinkat(dirFd_, monitor::socketName(pid_).c_str(), 0);
  unlinkat(dirFd_, monitor::recordName(pid_).c_str(), 0);
}

size_t MonitorEndpoint::pollFds(pollfd* out, size_t room) const {
  size_t n = 0;
  if (n < room) out[n++] = pollfd{listenFd_, POLLIN, 0};
  for (const Watcher& w : watchers_) {
    if (n == room) break;
    out[n++] = pollfd{w.fd, static_cast<short>(POLLIN | (w.out.empty() ? 0 : POLLOUT)), 0};
  }
  return n;
}

void MonitorEndpoint::service(std::deque<ConsoleKey>& keys, size_t keyRoom) {
  pollfd fds[kMaxPollFds];
  const size_t n = pollFds(fds, kMaxPollFds);
  if (poll(fds, n, 0) <= 0 && !keysPending()) return;
  for (size_t i = watchers_.size(); i-- > 0;) {
    const short ev = fds[1 + i].revents;
    Watcher& w = watchers_[i];
    bool ok = true;
    // Keys read earlier than the queue could take them count as input too.
    if ((ev & (POLLIN | POLLHUP | POLLERR)) || monitor::messageReady(w.in)) ok = readFrom(w, keys, keyRoom);
    if (ok && (ev & POLLOUT)) ok = flush(w);
    if (!ok) drop(i);
  }
  if (fds[0].revents & POLLIN) accept();
}

bool MonitorEndpoint::keysPending() const {
  return std::any_of(watchers_.begin(), watchers_.end(), [](const Watcher& w) { return monitor::messageReady(w.in); });
}

void MonitorEndpoint::accept() {
  for (int k = 0; k < kAcceptsPerPass; ++k) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t len = sizeof peer;
    const uid_t me = geteuid();
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        (peer.uid != me && peer.uid != 0 && !(shared_ && peerInGroup(fd, peer, group_)))) {
      if (log_ != nullptr) {
        const std::string who = shared_ ? ", root or group " + std::to_string(group_) : " or root";
        const std::string what = "monitor: refused a watcher with uid " + std::to_string(peer.uid) + " (pid " +
                                 std::to_string(peer.pid) + "): only uid " + std::to_string(me) + who + " may watch";
        log_->write(LogLevel::Warning, sysopLine(record_.node, record_.callerName, what));
      }
      ::close(fd);
      continue;
    }
    Watcher w;
    w.fd = fd;
    if (watchers_.size() >= kMaxWatchers) {
      monitor::appendMessage(w.out, MessageType::Notice, "Too many monitors watch this run already.");
      flush(w);
      ::close(fd);
      continue;
    }
    w.control = std::none_of(watchers_.begin(), watchers_.end(), [](const Watcher& o) { return o.control; });
    monitor::appendMessage(w.out, MessageType::Role, w.control ? "\1" : std::string(1, '\0'));
    watchers_.push_back(std::move(w));
    held_ = true;  // its first frame: the whole screen
    if (!flush(watchers_.back())) drop(watchers_.size() - 1);
  }
}

bool MonitorEndpoint::readFrom(Watcher& w, std::deque<ConsoleKey>& keys, size_t keyRoom) {
  for (size_t taken = 0;;) {
    monitor::Message m;
    while (keys.size() < keyRoom) {
      const monitor::Take t = monitor::takeMessage(w.in, m);
      if (t == monitor::Take::Incomplete) break;
      ConsoleKey key;
      if (t == monitor::Take::Malformed || m.type != MessageType::Key || !monitor::decodeKey(m.payload, key)) {
        return false;
      }
      if (!w.control) {
        if (!w.toldWatching) {
          w.toldWatching = queueNotice(w.out, "Another monitor has the keys: this one only watches.");
        }
      } else if (key.alt && key.scan == kAltJ) {
        queueNotice(w.out, "ALT-J is not offered over the monitor: the shell needs the node's own terminal.");
      } else {
        keys.push_back(std::move(key));
      }
    }
    // Keys that do not fit, and what one pass does not read, stay in the
    // socket, which wakes the door's next wait.
    if (keys.size() >= keyRoom || w.in.size() >= monitor::kHeaderSize + monitor::kMaxPayload ||
        taken >= kMaxReadPerPass) {
      return flush(w);
    }
    char buf[1024];
    const ssize_t n = recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      w.in.append(buf, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return flush(w);
    return false;  // detached, or gone
  }
}

bool MonitorEndpoint::flush(Watcher& w) {
  while (!w.out.empty()) {
    const ssize_t n = send(w.fd, w.out.data(), w.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      w.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void MonitorEndpoint::drop(size_t i) {
  const bool hadControl = watchers_[i].control;
  ::close(watchers_[i].fd);
  watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
  if (hadControl) handOverControl();
}

void MonitorEndpoint::handOverControl() {
  // The longest watching one takes the keys.
  for (size_t i = 0; i < watchers_.size(); ++i) {
    Watcher& w = watchers_[i];
    w.control = true;
    monitor::appendMessage(w.out, MessageType::Role, "\1");
    if (flush(w)) return;
    ::close(w.fd);
    watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
  }
}

void MonitorEndpoint::publish(const monitor::ScreenState& screen, int64_t nowNs, bool force) {
  if (watchers_.empty()) return;
  if (!force && nowNs - lastFrameNs_ < kFrameIntervalNs) {
    held_ = true;
    return;
  }
  lastFrameNs_ = nowNs;
  held_ = false;
  for (size_t i = watchers_.size(); i-- > 0;) {
    Watcher& w = watchers_[i];
    if (w.out.size() > kMaxBacklog) {
      held_ = true;
      continue;
    }
    const std::string frame = monitor::encodeFrame(w.sentValid ? &w.sent : nullptr, screen);
    if (!frame.empty()) monitor::appendMessage(w.out, MessageType::Frame, frame);
    w.sent = screen;
    w.sentValid = true;
    if (!flush(w)) drop(i);
  }
}

size_t MonitorEndpoint::queuedBytes() const {
  size_t n = 0;
  for (const Watcher& w : watchers_) n += w.in.size() + w.out.size();
  return n;
}

int64_t MonitorEndpoint::nanosUntilDue(int64_t nowNs) const {
  if (!held_ || watchers_.empty()) return -1;
  return std::max<int64_t>(0, lastFrameNs_ + kFrameIntervalNs - nowNs);
}

}  // namespace wishlizt
