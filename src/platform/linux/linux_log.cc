#include "platform/linux/linux_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/linux/linux_platform.h"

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

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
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

}  // namespace

bool sameOpenFile(int a, int b) {
  struct stat sa {}, sb {};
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
  for (const char ch : line) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b != 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

LinuxLog::LinuxLog(const LinuxLink* link, LinuxConsole* console)
    : link_(link), console_(console), stderrOpen_(::fcntl(STDERR_FILENO, F_GETFD) != -1) {}

void LinuxLog::toSystemLog(LogLevel level, const std::string& line) {
  if (!opened_) {
    ::openlog("wishlizt", LOG_PID, LOG_USER);
    opened_ = true;
  }
  ::syslog(priorityOf(level), "%s", line.c_str());
}

void LinuxLog::write(LogLevel level, std::string_view what) {
  const std::string line = printableLine(what);
  if (file_.empty()) {
    toSystemLog(level, line);
  } else if (const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
             fd >= 0) {
    // One write, so lines of nodes sharing the file do not interleave.
    writeAll(fd, timeStamp() + " wishlizt[" + std::to_string(::getpid()) + "]: " + line + "\n");
    ::close(fd);
  } else {
    // A log file that cannot be written must not swallow what went wrong.
    if (!fileFailed_) {
      toSystemLog(LogLevel::Error, printableLine("cannot append to " + file_ + ": " + std::strerror(errno)));
      fileFailed_ = true;
    }
    toSystemLog(level, line);
  }
  if (!stderrOpen_) return;
  const std::string copy = "wishlizt: " + line;
  // The console draws only where the caller is not: standard error is the
  // sysop's terminal then, and a line written over the screen would vanish.
  if (console_ != nullptr && console_->hasDisplay()) {
    console_->reportLine(copy);
    return;
  }
  if (!standardErrorIsCallers(link_ != nullptr ? link_->adoptedFd() : -1)) writeAll(STDERR_FILENO, copy + "\n");
}

}  // namespace wishlizt
