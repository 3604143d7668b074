#include "platform/linux/linux_log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/linux/linux_platform.h"
#include "platform/linux/monitor/folder.h"

namespace wishlizt {

namespace {

int priorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return LOG_ERR;
    case LogLevel::Warning: return LOG_WARNING;
    case LogLevel::Notice: return LOG_NOTICE;
    case LogLevel::Info: break;
  }
  return LOG_INFO;
}

// Goes on while each write takes something: an interruption or a failing
// disk ends it, so a signal never waits on the log. errno says why.
bool writeWhileTaken(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Standard error may be a pipe or terminal nobody reads. A piece that fits
// in a pipe with room is never held up, and once no room comes for a while
// the copy is given up: the line has reached the log already.
void copyOut(int fd, std::string_view bytes) {
  constexpr int kRoomWaitMs = 100;
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kRoomWaitMs) != 1 || (p.revents & POLLOUT) == 0) return;
    const ssize_t n = ::write(fd, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string timeStamp() {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  return stamp;
}

std::string notRegular(mode_t mode) {
  const char* what = "not a regular file";
  if (S_ISLNK(mode)) what = "a symbolic link, which is not followed";
  if (S_ISFIFO(mode)) what = "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) what = "a device";
  if (S_ISDIR(mode)) what = "a folder";
  if (S_ISSOCK(mode)) what = "a socket";
  return std::string("it is ") + what + ", not a regular file";
}

// Appends one record to `name` in the folder open as `folder`; false with
// `why` when it was not. A file of `rotateAt` bytes or more (0: never) is
// first moved to `<name>.1`, by one of the nodes sharing it. In a folder
// the board's group shares, the file is the group's to write too, so the
// other node users' lines land in it as well.
bool appendRecord(int folder, const std::string& name, const std::string& record, std::string& why,
                  long long rotateAt = 0, bool groupShares = false) {
  // Looked at first, so that no device or FIFO planted there is opened at
  // all; what is put in its place after the look is refused by the open
  // (a link, a FIFO nobody reads) or by the look at what was opened.
  struct stat st{};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = notRegular(st.st_mode);
      return false;
    }
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  const int fd = ::openat(folder, name.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0640);
  if (fd < 0) {
    why = errno == ELOOP ? notRegular(S_IFLNK) : std::strerror(errno);
    return false;
  }
  const bool examined = ::fstat(fd, &st) == 0;
  if (examined && S_ISREG(st.st_mode) && groupShares && st.st_uid == ::geteuid() && (st.st_mode & 0060) != 0060) {
    (void)::fchmod(fd, (st.st_mode & 07777) | 0060);
  }
  if (examined && S_ISREG(st.st_mode) && rotateAt > 0 && st.st_size >= rotateAt) {
    // Whoever has the lock and still finds this file under the name moves
    // it; a node that opened it too finds the new one then. A lock held
    // elsewhere is not waited for: the line goes where it is.
    struct stat named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == st.st_ino && named.st_dev == st.st_dev &&
        ::renameat(folder, name.c_str(), folder, (name + ".1").c_str()) == 0) {
      ::close(fd);
      return appendRecord(folder, name, record, why, 0, groupShares);
    }
  }
  // One write, so lines of nodes sharing the file do not interleave.
  bool written = false;
  if (examined && !S_ISREG(st.st_mode)) {
    why = notRegular(st.st_mode);
  } else if (!examined || !writeWhileTaken(fd, record)) {
    why = std::strerror(errno);
  } else {
    written = true;
  }
  ::close(fd);
  return written;
}

// A handle kept by the log is never one of the standard streams: one left
// closed stays closed, for start-up asks which are.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return high;
}

}  // namespace

bool sameOpenFile(int a, int b) {
  struct stat sa{}, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  // Two opens of one terminal are the same line for whoever sits at it.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool standardErrorIsCallers(int extraFd) {
  return sameOpenFile(2, 0) || sameOpenFile(2, 1) || (extraFd >= 0 && sameOpenFile(2, extraFd));
}

std::string printableLine(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(line.size());
  const auto escape = [&](std::string_view bytes) {
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  };
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    size_t length = 1;
    bool control = b < 0x20 || b == 0x7F;
    if (b >= 0x80) {
      // A well-formed character (no overlong form, no surrogate), else a
      // byte that starts none, which is a C1 control to an 8-bit terminal.
      utf8proc_int32_t code = 0;
      const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(line.data() + i),
                                                  static_cast<utf8proc_ssize_t>(line.size() - i), &code);
      control = n <= 0 ? b <= 0x9F : code <= 0x9F;
      length = n <= 0 ? 1 : static_cast<size_t>(n);
    }
    if (control) {
      escape(line.substr(i, length));
    } else {
      out += line.substr(i, length);
    }
    i += length;
  }
  return out;
}

LinuxLog::LinuxLog(std::string_view ident, const LinuxLink* link, LinuxConsole* console,
                   std::string_view fallbackFolder)
    : ident_(ident),
      link_(link),
      console_(console),
      fallbackFolder_(fallbackFolder),
      stderrOpen_(::fcntl(STDERR_FILENO, F_GETFD) != -1) {}

LinuxLog::~LinuxLog() {
  if (folder_ >= 0) ::close(folder_);
  if (fallbackFd_ >= 0) ::close(fallbackFd_);
  // The system log holds on to the ident, which goes with us.
  if (opened_) ::closelog();
}

void LinuxLog::useFile(std::string_view path) {
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  folderError_ = 0;
  file_ = path;
  if (file_.empty()) return;
  // The folder is held from now on, so moving another in its place later
  // changes nothing; the file itself is opened for each line, so that it
  // can be rotated.
  const size_t slash = file_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file_.substr(0, slash);
  name_ = slash == std::string::npos ? file_ : file_.substr(slash + 1);
  if (name_.empty()) name_ = ".";  // "logs/" names a folder
  folder_ = aboveStandardStreams(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder_ < 0) folderError_ = errno;
}

std::string LinuxLog::record(const std::string& line) const {
  return timeStamp() + " " + ident_ + "[" + std::to_string(::getpid()) + "]: " + line + "\n";
}

void LinuxLog::toSystemLog(LogLevel level, const std::string& line) {
  // syslog(3) drops a line nobody takes without a word.
  if (!systemLogListens(systemLogPath_)) {
    toFallback(line);
    return;
  }
  if (!opened_) {
    ::openlog(ident_.c_str(), LOG_PID, LOG_USER);
    opened_ = true;
  }
  ::syslog(priorityOf(level), "%s", line.c_str());
}

void LinuxLog::toFallback(const std::string& line) {
  std::string why = "no folder is named for it";
  const std::string name = fallbackName(ident_);
  if (!fallbackFolder_.empty() && fallbackFd_ < 0) {
    // Made as the monitor makes it, so a run that cannot have it now tries
    // again at its next line.
    fallbackFd_ = aboveStandardStreams(monitor::openFolder(".", fallbackFolder_, true, why));
    if (fallbackFd_ < 0 && why.empty()) why = std::strerror(errno);
  }
  gid_t group = 0;
  const bool shared = fallbackFd_ >= 0 && monitor::folderShared(fallbackFd_, group);
  if (fallbackFd_ >= 0 && appendRecord(fallbackFd_, name, record(line), why, kFallbackRotateBytes, shared)) return;
  if (!fallbackFailed_) {
    fallbackFailed_ = true;
    toStandardError(
        printableLine("no system log listens, and " + fallbackFolder_ + "/" + name + " cannot be appended to: " + why));
  }
}

void LinuxLog::toStandardError(const std::string& line, bool tagged) {
  if (!stderrOpen_) return;
  const std::string copy = tagged ? ident_ + ": " + line : line;
  // The console draws only where the caller is not: standard error is the
  // sysop's terminal then, and a line written over the screen would vanish.
  if (console_ != nullptr && console_->hasDisplay()) {
    console_->reportLine(copy);
    return;
  }
  if (unguarded_ || !standardErrorIsCallers(link_ != nullptr ? link_->adoptedFd() : -1)) {
    copyOut(STDERR_FILENO, copy + "\n");
  }
}

void LinuxLog::write(LogLevel level, std::string_view what) {
  const std::string line = printableLine(what);
  std::string why;
  if (file_.empty()) {
    toSystemLog(level, line);
  } else if (folder_ < 0 || !appendRecord(folder_, name_, record(line), why)) {
    if (folder_ < 0) why = std::strerror(folderError_);
    // A log file that cannot be written must not swallow what went wrong,
    // nor the line: that goes to the system log.
    if (!fileFailed_) {
      const std::string told = printableLine("cannot append to " + file_ + ": " + why);
      toSystemLog(LogLevel::Error, told);
      toStandardError(told);
      fileFailed_ = true;
    }
    toSystemLog(level, line);
  }
  toStandardError(line);
}

void LinuxLog::writeRefusal(LogLevel level, std::string_view line, std::string_view shown) {
  unguarded_ = true;
  if (!shown.empty()) toStandardError(printableLine(shown), false);
  write(level, line);
  unguarded_ = false;
}

}  // namespace wishlizt
