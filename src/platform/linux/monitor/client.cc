/*
 * Connects to a door run's Unix socket, keeps a copy of its screen from the messages that arrive,
 * and sends keys back. A connection begins in connect or connectIn, which refuse a socket whose
 * peer is not the pid asked for. After that, receive has to be called repeatedly: it turns socket
 * bytes into the screen, role and notices held by the connection. listRuns makes such connections
 * to learn which local runs answer, and findRun picks from its result by pid or node.
 */
#include "platform/linux/monitor/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/files.h"

namespace wishlizt {

namespace {

using monitor::MessageType;

// Spent per run, one after another, so several silent runs add up in a listing.
constexpr int kListingWaitMs = 2000;
constexpr size_t kMaxRecord = 4096;

// The record, when its owner is `owner` (the socket's).
std::string readRecord(int dirFd, const std::string& name, uid_t owner) {
  // Root lists folders of other users, and a shared folder's group may
  // write there: either could plant a FIFO or a link.
  std::string text;
  struct stat st{};
  if (!readSmallFileAt(dirFd, name, kMaxRecord, text, st) || st.st_uid != owner) return {};
  return text;
}

// Digits alone, at most nine of them.
bool parseWhole(std::string_view text, int64_t& value) {
  // Nine digits stop at 999999999, which fits 32 bits. from_chars takes no sign here and no
  // leading space; empty text fails too, and "007" gives 7. On failure `value` is left untouched.
  uint32_t v = 0;
  const char* const last = text.data() + text.size();
  const auto [end, err] = std::from_chars(text.data(), last, v);
  if (text.size() > 9 || err != std::errc() || end != last) return false;
  value = v;
  return true;
}

}  // namespace

std::unique_ptr<MonitorConnection> MonitorConnection::connect(const std::string& base, std::string_view folder,
                                                              pid_t pid, std::string& why) {
  const int dirFd = monitor::openFolder(base, folder, false, why);
  if (dirFd < 0) return nullptr;
  std::unique_ptr<MonitorConnection> c = connectIn(dirFd, pid, why);
  ::close(dirFd);
  return c;
}

std::unique_ptr<MonitorConnection> MonitorConnection::connectIn(int dirFd, pid_t pid, std::string& why,
                                                                const std::string& name) {
  // The recursion ends after one level, since both inner calls pass a name. When no older socket
  // exists, `why` keeps the reason from the first attempt.
  if (name.empty()) {
    // This machine's name for the run, else an older door's.
    std::unique_ptr<MonitorConnection> c = connectIn(dirFd, pid, why, monitor::socketName(pid));
    if (c != nullptr) return c;
    struct stat st{};
    const std::string older = monitor::socketName(pid, "");
    return fstatat(dirFd, older.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? connectIn(dirFd, pid, why, older) : nullptr;
  }
  sockaddr_un addr{};
  if (!monitor::socketAddress(dirFd, name, addr, why)) return nullptr;
  std::unique_ptr<MonitorConnection> c(new MonitorConnection);
  c->fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // From here an early return closes the descriptor through the destructor. ENOENT means no socket
  // has that name; a socket file nobody listens on any more gives another error, told in the
  // system's words.
  if (c->fd_ < 0 || ::connect(c->fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    why = errno == ENOENT ? "no door run " + std::to_string(pid) + " here"
                          : "door run " + std::to_string(pid) + ": " + std::strerror(errno);
    return nullptr;
  }
  ucred peer{};
  socklen_t len = sizeof peer;
  // A name in the folder proves nothing about who listens there; the kernel's record of the peer
  // does.
  if (getsockopt(c->fd_, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.pid != pid) {
    why = "door run " + std::to_string(pid) + ": its socket is held by another process";
    return nullptr;
  }
  return c;
}

MonitorConnection::~MonitorConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// False means the connection is finished; a timeout or an interrupting signal returns true with
// nothing new. One call reads at most 16384 bytes, so a 20000-byte message needs at least two, its
// beginning waiting in in_ meanwhile. Messages handled before a malformed one keep their effect.
bool MonitorConnection::receive(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  const int r = poll(&p, 1, timeoutMs);
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  char buf[16384];
  const ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  in_.append(buf, static_cast<size_t>(n));
  for (;;) {
    monitor::Message m;
    const monitor::Take t = monitor::takeMessage(in_, m);
    if (t == monitor::Take::Incomplete) return true;
    if (t == monitor::Take::Malformed) return false;
    switch (m.type) {
      case MessageType::Frame:
        if (!monitor::applyFrame(m.payload, screen_)) return false;
        ++frames_;
        break;
      case MessageType::Role: control_ = m.payload == "\1"; break;
      case MessageType::Notice: notices_.push_back(m.payload); break;
      // Keys travel towards the run, so one arriving here breaks the protocol.
      case MessageType::Key: return false;
    }
  }
}

std::vector<std::string> MonitorConnection::takeNotices() {
  std::vector<std::string> out;
  out.swap(notices_);
  return out;
}

bool MonitorConnection::sendKey(const ConsoleKey& key) {
  std::string msg;
  monitor::appendMessage(msg, MessageType::Key, monitor::encodeKey(key));
  size_t done = 0;
  while (done < msg.size()) {
    // The socket blocks, and a send may take part of the message, hence the loop. MSG_NOSIGNAL
    // turns a closed peer into a false return instead of a SIGPIPE that could end the program.
    const ssize_t n = send(fd_, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return false;
  }
  return true;
}

std::vector<RunListing> listRuns(const std::string& base, std::string_view folder, std::string& why) {
  std::vector<RunListing> runs;
  struct stat st{};
  const std::string path = base + "/" + std::string(folder);
  // A missing folder gives an empty list and leaves `why` alone, unlike a folder that cannot be
  // used.
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return runs;  // no run ever offered one here
  const int dirFd = monitor::openFolder(base, folder, false, why);
  if (dirFd < 0) return runs;
  const std::string ownTag = monitor::machineTag(monitor::thisMachine().id);
  for (const monitor::RunName& name : monitor::socketNames(dirFd)) {
    RunListing run;
    const pid_t pid = name.pid;
    run.socket = monitor::socketName(pid, name.tag);
    // In a shared folder anyone of the group could put a record beside
    // another's socket.
    struct stat sock{};
    // The record counts when it has the socket's owner and names the same pid.
    if (fstatat(dirFd, run.socket.c_str(), &sock, AT_SYMLINK_NOFOLLOW) != 0 ||
        !monitor::parseStatus(readRecord(dirFd, monitor::recordName(pid, name.tag), sock.st_uid), run.status) ||
        run.status.pid != pid) {
      continue;
    }
    // A socket on a shared folder reaches only its own machine's runs.
    run.elsewhere = (!name.tag.empty() && name.tag != ownTag) ||
                    (!run.status.machine.empty() && run.status.machine != monitor::thisMachine().id);
    // Listed without a connection, so its clock stays empty.
    if (run.elsewhere) {
      runs.push_back(std::move(run));
      continue;
    }
    std::string ignored;
    std::unique_ptr<MonitorConnection> c = MonitorConnection::connectIn(dirFd, pid, ignored, run.socket);
    if (c == nullptr) continue;
    if (!c->receiveUntil([](const MonitorConnection& m) { return m.frames() > 0; }, kListingWaitMs)) continue;
    // The clock is read off the drawn screen, which is why a frame had to arrive first.
    run.clock = monitor::rowText(c->screen(), kScreenRows, 72, kScreenCols);
    runs.push_back(std::move(run));
  }
  ::close(dirFd);
  return runs;
}

// A pid match wins over any node match. 0 means none or not a number, -1 that several runs share
// the node: "3" and "03" both match 3.
pid_t findRun(const std::vector<RunListing>& runs, const std::string& arg, bool elsewhere) {
  int64_t wanted = 0;
  if (!parseWhole(arg, wanted)) return 0;
  for (const RunListing& r : runs)
    if (r.elsewhere == elsewhere && r.status.pid == wanted) return r.status.pid;
  pid_t found = 0;
  for (const RunListing& r : runs) {
    int64_t node = 0;
    if (r.elsewhere != elsewhere) continue;
    if (!parseWhole(r.status.record.node, node) || node != wanted) continue;
    if (found != 0) return -1;
    found = r.status.pid;
  }
  return found;
}

std::string minutesColumn(const std::string& clock) {
  const size_t min = clock.find(" min");
  if (min != std::string::npos) return clock.substr(0, min) + " min";
  if (clock.rfind("Paused", 0) == 0) return "paused";
  return clock.empty() ? "-" : clock;
}

// Seconds are dropped and hours run past a day: 3725 gives "1:02", 90000 gives "25:00".
std::string durationColumn(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t minutes = seconds / 60;
  const int64_t m = minutes % 60;
  return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

}  // namespace wishlizt
