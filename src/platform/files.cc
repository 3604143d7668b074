#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace wishlizt {

bool isFile(const std::string& name) {
  if (name.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

void readFileBlocks(const std::string& name, size_t block, const std::function<bool(std::string_view)>& take) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(name + " could not be opened: " + std::strerror(errno));
  std::string buf(block, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      bool more = false;
      try {
        more = take(std::string_view(buf.data(), static_cast<size_t>(n)));
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (!more) break;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      throw std::runtime_error(name + " could not be read: " + std::strerror(err));
    }
  }
  ::close(fd);
}

std::string readWholeFile(const std::string& name) {
  std::string bytes;
  readFileBlocks(name, 8192, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

namespace {

volatile sig_atomic_t gForeignAlarm = 0;

// The timer's alarms come from the kernel; one that a process sent is not
// the wait's to take, and is raised again once the wait has let go.
void endLockWait(int, siginfo_t* info, void*) {
  if (info->si_code != SI_KERNEL) gForeignAlarm = 1;
}

}  // namespace

int lockWithin(int fd, int op, int64_t nanos) {
  // The kernel hands a lock over the moment it is let go, where trying
  // again now and then waits out the rest of each turn; an alarm bounds
  // the wait. It repeats, should the first come before flock sleeps.
  struct sigaction alarm {}, before {};
  alarm.sa_sigaction = endLockWait;
  alarm.sa_flags = SA_SIGINFO;
  sigemptyset(&alarm.sa_mask);
  gForeignAlarm = 0;
  sigaction(SIGALRM, &alarm, &before);  // no SA_RESTART: the alarm ends flock
  sigset_t only, mask;
  sigemptyset(&only);
  sigaddset(&only, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &only, &mask);
  // A zero timer would be none, and one of microseconds a storm of alarms.
  const int64_t micros = std::max<int64_t>(nanos / 1000, 1000);
  const timeval step{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  const itimerval timer{step, step};
  setitimer(ITIMER_REAL, &timer, nullptr);
  const int err = ::flock(fd, op) == 0 ? 0 : errno;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  if (gForeignAlarm != 0) raise(SIGALRM);
  return err;
}

}  // namespace wishlizt
