#include "platform/linux/monitor/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wishlizt::monitor {

namespace {

std::string errnoText() { return std::strerror(errno); }

// The digits a value begins with; 0 for none.
int64_t leadingNumber(std::string_view value) {
  int64_t v = 0;
  for (char c : value) {
    // Stops before another digit could overflow, so an overlong number keeps the digits taken so
    // far, and "12x" gives 12.
    if (c < '0' || c > '9' || v > INT64_MAX / 10 - 10) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Keeps a record one line per field whatever the board wrote.
std::string oneLine(std::string_view value) {
  std::string v(value);
  // A line break inside a value would start a new field for parseStatus: "Ann\npid=7" is written
  // as "Ann pid=7" instead.
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  return v;
}

}  // namespace

namespace {

bool inGroup(gid_t gid) {
  if (geteuid() == 0 || getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool sharedForm(const struct stat& folder, const struct stat& board) {
  constexpr mode_t kShared = S_ISVTX | S_IRWXG;
  return (folder.st_mode & kShared) == kShared && (folder.st_mode & S_IWOTH) == 0 && folder.st_gid == board.st_gid;
}

}  // namespace

int openFolder(const std::string& base, std::string_view name, bool create, std::string& why) {
  const std::string folderName(name);
  const std::string path = base + "/" + folderName;
  // Every step below goes through this one handle of the board folder, so
  // a name swapped for a link after a check is never walked again.
  const int baseFd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) {
    why = path + ": " + errnoText();
    return -1;
  }
  struct stat board{};
  if (fstat(baseFd, &board) != 0) {
    why = base + ": " + errnoText();
    ::close(baseFd);
    return -1;
  }
  struct stat st{};
  bool made = false;
  if (fstatat(baseFd, folderName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || !create) {
      why = path + ": " + errnoText();
      ::close(baseFd);
      return -1;
    }
    // Root passes every permission check: a folder with no write bit for
    // anyone is a frozen board, where root makes nothing either.
    if (geteuid() == 0 && (board.st_mode & 0222) == 0) {
      why = "cannot create " + path + ": the board's folder is read-only (a frozen board)";
      ::close(baseFd);
      return -1;
    }
    // Private at first: shared below only once its group is the board's.
    if (mkdirat(baseFd, folderName.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot create " + path + ": " + errnoText();
      ::close(baseFd);
      return -1;
    }
    made = true;
  }
  const int fd = openat(baseFd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int openErrno = errno;
  ::close(baseFd);
  if (fd < 0) {
    errno = openErrno;
    why = path +
          (errno == ELOOP || errno == ENOTDIR ? ": not a folder of its own (a symbolic link?)" : ": " + errnoText());
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    why = path + ": " + errnoText();
    ::close(fd);
    return -1;
  }
  const uid_t me = geteuid();
  // Node users who share the board's group share its monitor folder: made
  // by whichever run came first, in the board's group, setgid so that
  // everything in it is too, and sticky so that no user takes away or
  // replaces another's files. A board folder others may write gets none.
  if (made && st.st_uid == me && (board.st_mode & S_IWGRP) != 0 && (board.st_mode & S_IWOTH) == 0 &&
      (st.st_gid == board.st_gid || fchown(fd, static_cast<uid_t>(-1), board.st_gid) == 0)) {
    if (fchmod(fd, S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG) != 0 || fstat(fd, &st) != 0) {
      why = path + ": " + errnoText();
      ::close(fd);
      return -1;
    }
  }
  const bool shared = sharedForm(st, board);
  if (shared && st.st_uid != me && !inGroup(st.st_gid)) {
    why =
        path + " is shared by group " + std::to_string(st.st_gid) + ", which uid " + std::to_string(me) + " is not in";
    ::close(fd);
    return -1;
  }
  if (!shared && st.st_uid != me && (create || me != 0)) {
    why = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to uid " + std::to_string(me);
    ::close(fd);
    return -1;
  }
  if (!shared && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path + " may be written by other users";
    ::close(fd);
    return -1;
  }
  // Created under a umask that took the owner's own rights away.
  if (create && st.st_uid == me && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  return fd;
}

bool folderShared(int dirFd, gid_t& group) {
  struct stat st{};
  if (fstat(dirFd, &st) != 0 || (st.st_mode & S_ISVTX) == 0 || (st.st_mode & S_IRWXG) != S_IRWXG) return false;
  group = st.st_gid;
  return true;
}

bool socketAddress(int dirFd, const std::string& name, sockaddr_un& addr, std::string& why) {
  // Linux binds and connects by path alone. This one leads through the
  // open folder, so to the folder that was checked whatever its name leads
  // to now, and is short however long the board folder's path is. Unlike an
  // fchdir there and back, it never moves the door's current folder, which
  // a failure or a signal midway would leave in the monitor folder.
  const std::string fds = "/proc/self/fd";
  if (access(fds.c_str(), X_OK) != 0) {
    why = "the monitor folder cannot be reached through its handle without " + fds;
    return false;
  }
  const std::string path = fds + "/" + std::to_string(dirFd) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) {
    why = "the monitor folder's path is too long for a socket";
    return false;
  }
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

const Machine& thisMachine() {
  static const Machine machine = [] {
    Machine m;
    char buf[128] = {};
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf - 1);
      ::close(fd);
      if (n > 0) m.id.assign(buf, static_cast<size_t>(n));
      while (!m.id.empty() && (m.id.back() == '\n' || m.id.back() == ' ')) m.id.pop_back();
    }
    struct stat ns{};
    if (stat("/proc/self/ns/pid", &ns) == 0) m.id += "/" + std::to_string(ns.st_ino);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) m.host = oneLine(host);
    // Without /proc the host name is all there is to tell machines apart.
    if (m.id.empty()) m.id = "host:" + m.host;
    m.id = oneLine(m.id);
    return m;
  }();
  return machine;
}

std::string machineTag(std::string_view id) {
  uint64_t h = 14695981039346656037u;
  for (const char c : id) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 12; ++i, h >>= 4) tag.push_back(kHex[h & 15]);
  return tag;
}

namespace {
const std::string& ownTag() {
  static const std::string tag = machineTag(thisMachine().id);
  return tag;
}
}  // namespace

std::string socketName(pid_t pid) { return socketName(pid, ownTag()); }
std::string recordName(pid_t pid) { return recordName(pid, ownTag()); }
std::string socketName(pid_t pid, std::string_view tag) {
  return std::to_string(pid) + (tag.empty() ? "" : "." + std::string(tag)) + ".sock";
}
std::string recordName(pid_t pid, std::string_view tag) {
  return std::to_string(pid) + (tag.empty() ? "" : "." + std::string(tag)) + ".info";
}

bool parseRunName(std::string_view name, RunName& out) {
  std::string_view rest;
  const pid_t pid = pidOfName(name, rest);
  if (pid == 0) return false;
  std::string tag;
  // ".<12 hex digits>" before the kind is a machine's tag.
  if (rest.size() > 13 && rest[13] == '.' && std::all_of(rest.begin() + 1, rest.begin() + 13, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    tag = rest.substr(1, 12);
    rest = rest.substr(13);
  }
  for (const std::string_view kind : {".sock", ".info", ".new", ".info.new"}) {
    if (rest != kind) continue;
    out = RunName{pid, std::move(tag), std::string(kind)};
    return true;
  }
  return false;
}

std::string formatStatus(const RunStatus& s) {
  std::string out;
  out += "pid=" + std::to_string(s.pid) + "\n";
  out += "node=" + oneLine(s.record.node) + "\n";
  out += "caller=" + oneLine(s.record.callerName) + "\n";
  out += "dropfile=" + oneLine(s.record.dropFile) + "\n";
  out += "link=" + oneLine(s.record.linkText) + "\n";
  out += "started=" + std::to_string(s.started) + "\n";
  out += "start=" + std::to_string(s.processStart) + "\n";
  out += std::string("hangup=") + (s.hangUpDropsCaller ? "caller" : "door") + "\n";
  if (!s.machine.empty()) out += "machine=" + oneLine(s.machine) + "\n";
  if (!s.host.empty()) out += "host=" + oneLine(s.host) + "\n";
  return out;
}

bool parseStatus(std::string_view text, RunStatus& s) {
  bool havePid = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid") {
      std::string_view rest;
      s.pid = pidOfName(std::string(value) + ".", rest);
      havePid = s.pid > 0;
    } else if (key == "node") {
      s.record.node = value;
    } else if (key == "caller") {
      s.record.callerName = value;
    } else if (key == "dropfile") {
      s.record.dropFile = value;
    } else if (key == "link") {
      s.record.linkText = value;
    } else if (key == "started") {
      s.started = leadingNumber(value);
    } else if (key == "start") {
      s.processStart = leadingNumber(value);
    } else if (key == "hangup") {
      s.hangUpDropsCaller = value != "door";
    } else if (key == "machine") {
      s.machine = value;
    } else if (key == "host") {
      s.host = value;
    }
  }
  return havePid;
}

// `rest` is a view into `name`, valid only as long as that text, and is left untouched when the
// result is 0.
pid_t pidOfName(std::string_view name, std::string_view& rest) {
  int64_t pid = 0;
  size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 10) pid = pid * 10 + (name[i++] - '0');
  // Ten digits at most are read, so the sum cannot overflow before it is compared with INT32_MAX.
  // An eleventh digit stands where the dot should be and fails. Refusing a leading zero leaves
  // each pid a single spelling.
  if (i == 0 || i == name.size() || name[i] != '.' || name[0] == '0' || pid > INT32_MAX) return 0;
  rest = name.substr(i);
  return static_cast<pid_t>(pid);
}

int64_t processStartTime(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  // The name in parentheses may hold anything; the fields follow the last
  // ")", the state first and the start time twentieth.
  const std::string_view stat(buf, static_cast<size_t>(n));
  size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return -1;
  // Each step moves `at` to the space before that field: the first lands before the state, field
  // 3, and the last before the start time, field 22.
  for (int field = 3; field <= 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string_view::npos) return -1;
  }
  return leadingNumber(stat.substr(at + 1));
}

std::vector<std::string> folderNames(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
  // the caller's `dirFd` stays open.
  const int fd = dup(dirFd);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  // The duplicate shares the folder's read position with `dirFd`.
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  return names;
}

std::vector<RunName> socketNames(int dirFd) {
  std::vector<RunName> runs;
  for (const std::string& name : folderNames(dirFd)) {
    RunName run;
    if (parseRunName(name, run) && run.kind == ".sock") runs.push_back(std::move(run));
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunName& a, const RunName& b) { return a.pid != b.pid ? a.pid < b.pid : a.tag < b.tag; });
  return runs;
}

}  // namespace wishlizt::monitor
