#include "platform/linux/linux_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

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

bool sameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  // Two opens of one terminal are the same line for whoever sits at it.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

bool standardErrorIsCallers(int extraFd) {
  return sameFile(2, 0) || sameFile(2, 1) || (extraFd >= 0 && sameFile(2, extraFd));
}

void LinuxLog::write(LogLevel level, std::string_view line) {
  if (file_.empty()) {
    if (!opened_) {
      ::openlog("wishlizt", LOG_PID, LOG_USER);
      opened_ = true;
    }
    ::syslog(priorityOf(level), "%.*s", static_cast<int>(line.size()), line.data());
  } else {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd >= 0) {
      char stamp[32];
      const std::time_t now = std::time(nullptr);
      std::tm tm{};
      ::localtime_r(&now, &tm);
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
      writeAll(fd, std::string(stamp) + " wishlizt[" + std::to_string(::getpid()) + "]: " + std::string(line) + "\n");
      ::close(fd);
    }
  }
  if (!standardErrorIsCallers(callerFd_)) writeAll(2, "wishlizt: " + std::string(line) + "\n");
}

}  // namespace wishlizt
