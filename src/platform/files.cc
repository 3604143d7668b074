/*
 * Tests, lists and reads files, waits for flock locks in a helper thread, and resolves a name to
 * an open folder plus a last component. Reads check the file's type on the open descriptor, so
 * check and read concern the same file. The lock thread stores its result in an atomic and then
 * writes an eventfd; the destructor signals the thread until that result appears. The checked walk
 * keeps the components still to visit in a deque, opens them one at a time without following
 * links, and puts a link's target in front of what is left.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace wishlizt {

bool isFile(const std::string& name) {
  if (name.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms do not throw for file system errors; one met midway ends the loop and
  // keeps the names gathered so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

void readFileBlocks(const std::string& name, size_t block, const std::function<bool(std::string_view)>& take) {
  // A FIFO a board's user put in a file's place since it was looked at
  // would hold every node in the open or the read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw std::runtime_error(name + " could not be opened: " + std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error(name + " is not a regular file");
  }
  std::string buf(block, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      bool more = false;
      try {
        // The view points into `buf`, which the next read overwrites, so `take` must copy what it
        // keeps.
        more = take(std::string_view(buf.data(), static_cast<size_t>(n)));
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (!more) break;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // close may change errno, so the read's error is saved first.
      const int err = errno;
      ::close(fd);
      throw std::runtime_error(name + " could not be read: " + std::strerror(err));
    }
  }
  ::close(fd);
}

bool readSmallFileAt(int dirFd, const std::string& name, size_t most, std::string& bytes, struct stat& st) {
  bytes.clear();
  const FileHandle file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen() || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buf[4096];
  while (bytes.size() < most) {
    // Never asks for more than is left of `most`: with 5000, a full first read takes 4096 bytes
    // and the next asks for 904.
    const ssize_t n = ::read(file.fd(), buf, std::min(sizeof buf, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return true;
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

// The signal that ends the thread's flock when the wait is given up: its
// own, sent to that thread alone, with a handler that does nothing and no
// SA_RESTART.
int giveUpSignal() { return SIGRTMIN; }

extern "C" void endFlock(int) {}

void installGiveUp() {
  // A local static is initialized once even when several threads arrive together. The handler must
  // be in place before any signal is sent, since the default action of a real-time signal ends the
  // process.
  static const bool installed = [] {
    struct sigaction end{};
    end.sa_handler = endFlock;
    sigemptyset(&end.sa_mask);
    end.sa_flags = 0;
    return sigaction(giveUpSignal(), &end, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

LockWaiter::LockWaiter(int fd, int op) : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!ready_.isOpen()) throw std::system_error(errno, std::generic_category(), "no descriptor to wait on");
  installGiveUp();
  // Every signal of the program stays the main thread's; the thread hears
  // only its own.
  sigset_t all, before;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so blocking before the start leaves no moment in
  // which it could take another signal. The caller's mask is put back on both ways out.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    // The thread works on the caller's `fd` itself, which must stay open until this object is
    // gone.
    thread_ = std::thread([this, fd, op] { waitInKernel(fd, op); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void LockWaiter::waitInKernel(int fd, int op) {
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, giveUpSignal());
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  int err = 0;
  do {
    // An interrupted flock is tried again unless the wait was given up; then EINTR becomes the
    // result.
    err = ::flock(fd, op) == 0 ? 0 : errno;
  } while (err == EINTR && !givenUp_.load(std::memory_order_acquire));
  // Stored before the eventfd is written, so whoever wakes on readyFd() finds ended() true.
  result_.store(err, std::memory_order_release);
  const uint64_t one = 1;
  while (::write(ready_.fd(), &one, sizeof one) < 0 && errno == EINTR) {}
}

LockWaiter::~LockWaiter() {
  if (!thread_.joinable()) return;
  // Set before the first signal; otherwise the thread could see EINTR, find no request to stop,
  // and go back to sleep in flock.
  givenUp_.store(true, std::memory_order_release);
  // A signal that lands before the thread is inside flock ends nothing, so
  // it goes again until the thread has let go.
  while (!ended()) {
    pthread_kill(thread_.native_handle(), giveUpSignal());
    pollfd ready{ready_.fd(), POLLIN, 0};
    ::poll(&ready, 1, 1);
  }
  thread_.join();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Moving a handle onto itself must skip the close, or it would lose its own descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileInFolder::pathOf(const std::string& name) const {
  return folderPath == "/" ? "/" + name : folderPath + "/" + name;
}

namespace {

[[noreturn]] void failWith(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// A trailing slash asks for a folder, as "/." does.
void splitInto(std::deque<std::string>& parts, const std::string& path) {
  // Gathered apart and inserted as a block to keep its order: "../b/" put before a remaining "c"
  // gives "..", "b", ".", "c". Empty pieces from doubled slashes are dropped.
  std::deque<std::string> front;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) front.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (!path.empty() && path.back() == '/' && !front.empty()) front.push_back(".");
  parts.insert(parts.begin(), front.begin(), front.end());
}

// O_PATH needs no read permission on the folder, so one that may be searched but not listed can
// still be walked.
FileHandle openFolder(const char* where) { return FileHandle(::open(where, O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// The kernel's own name for an open folder; the walked names where /proc
// is missing.
std::string folderPathOf(const FileHandle& folder, const std::vector<std::string>& walked, bool absolute) {
  std::string path(PATH_MAX, '\0');
  const std::string proc = "/proc/self/fd/" + std::to_string(folder.fd());
  const ssize_t n = ::readlink(proc.c_str(), path.data(), path.size());
  if (n > 0 && path[0] == '/') {
    path.resize(static_cast<size_t>(n));
    return path;
  }
  // For walked parts "a" and "b" this gives "/a/b" when absolute and "./a/b" when relative; an
  // absolute walk with no parts gives "/".
  std::string out = absolute ? "" : ".";
  for (const std::string& part : walked) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

FileInFolder findFileChecked(const std::string& name) {
  constexpr size_t kMaxLinks = 40;
  const std::string examined = name + " could not be examined";
  const std::string resolved = name + " could not be resolved";
  if (name.empty()) failWith(examined, ENOENT);
  bool absolute = name[0] == '/';
  FileHandle here = openFolder(absolute ? "/" : ".");
  if (!here.isOpen()) failWith(examined, errno);
  // Only for messages where /proc cannot say.
  std::vector<std::string> walked;
  std::deque<std::string> rest;
  splitInto(rest, name);
  std::vector<uid_t> linkOwners;
  FileInFolder found;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    if (part == "." || part == "..") {
      // Either ends on a folder.
      if (last) throw std::runtime_error(name + " is not a regular file");
      if (part == ".") continue;
      FileHandle up(::openat(here.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.isOpen()) failWith(examined, errno);
      here = std::move(up);
      if (!walked.empty()) walked.pop_back();
      continue;
    }
    // O_PATH with O_NOFOLLOW opens a link itself, and does not wait on a FIFO or act on a device.
    // The status and the link text below then come from this one object.
    FileHandle step(::openat(here.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!step.isOpen()) failWith(examined, errno);
    struct stat st{};
    if (::fstat(step.fd(), &st) != 0) failWith(examined, errno);
    if (S_ISLNK(st.st_mode)) {
      // Forty links are followed and the next is refused, which also ends links that lead round in
      // a circle.
      if (linkOwners.size() == kMaxLinks) failWith(resolved, ELOOP);
      linkOwners.push_back(st.st_uid);
      std::string to(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(step.fd(), "", to.data(), to.size());
      if (n < 0) failWith(resolved, errno);
      to.resize(static_cast<size_t>(n));
      // The kernel finds nothing at an empty link.
      if (to.empty()) failWith(examined, ENOENT);
      // A relative target goes on from `here`, the folder the link is in; an absolute one starts
      // again at the root.
      if (to[0] == '/') {
        here = openFolder("/");
        if (!here.isOpen()) failWith(examined, errno);
        walked.clear();
        absolute = true;
      }
      splitInto(rest, to);
      continue;
    }
    if (last) {
      found.base = part;
      found.st = st;
      break;
    }
    if (!S_ISDIR(st.st_mode)) failWith(examined, ENOTDIR);
    here = std::move(step);
    walked.push_back(part);
  }
  // The base is still empty when no component was left to open, as for "/" alone.
  if (found.base.empty() || !S_ISREG(found.st.st_mode)) throw std::runtime_error(name + " is not a regular file");
  found.folderPath = folderPathOf(here, walked, absolute);
  if (!linkOwners.empty()) {
    struct stat folder{};
    if (::fstat(here.fd(), &folder) != 0) failWith(examined, errno);
    for (const uid_t owner : linkOwners) {
      // Checked only now because the owners of the file and its folder are known once the walk
      // ends. With a file of uid 1000 in root's folder, a link of uid 1000 passes and one of uid
      // 1001 is refused.
      if (owner != 0 && owner != found.st.st_uid && owner != folder.st_uid) {
        throw std::runtime_error(name + " is a link made by uid " + std::to_string(owner) + " to " +
                                 found.pathOf(found.base) + " of uid " + std::to_string(found.st.st_uid) +
                                 "; such a link is not followed");
      }
    }
  }
  found.folder = std::move(here);
  return found;
}

std::string userNameOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The name points into `buffer`, so it is copied into the returned string before that goes. An
  // unknown uid gives success with a null `found`, hence both tests.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string groupNameOf(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // An entry too big for the buffer, such as a group with very many members, fails here and is
  // shown by number.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return "gid " + std::to_string(gid);
}

}  // namespace wishlizt
