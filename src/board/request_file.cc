#include "board/request_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

namespace wishlizt {

namespace {

[[noreturn]] void failWith(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

struct PathParts {
  std::string dir, base;
};

PathParts partsOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  return {target.substr(0, slash == 0 ? 1 : slash), target.substr(slash + 1)};
}

std::string beside(const PathParts& p, const std::string& name) {
  return p.dir == "/" ? "/" + name : p.dir + "/" + name;
}

// The file a rename will actually replace, with its links resolved, so the
// lock and the temporary file sit beside it whichever node's link leads
// there; st is what lstat said of it.
struct Target {
  std::string path;
  struct stat st {};
};

bool isRoot() { return ::geteuid() == 0; }

// Anything but a regular file in its place is refused.
void examine(const std::string& fileName, Target& t) {
  if (::lstat(t.path.c_str(), &t.st) != 0) failWith(fileName + " could not be examined", errno);
  if (!S_ISREG(t.st.st_mode)) throw std::runtime_error(fileName + " is not a regular file");
}

std::string linkText(const std::string& link, const std::string& fileName) {
  std::string to(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), to.data(), to.size());
  if (n < 0) failWith(fileName + " could not be resolved", errno);
  to.resize(static_cast<size_t>(n));
  if (to.empty() || to[0] == '/') return to;
  const size_t slash = link.rfind('/');
  return slash == std::string::npos ? to : link.substr(0, slash + 1) + to;
}

// A link planted by someone who could not change its file himself would
// hand him whatever the door's user may write (as root: any file).
Target resolveTarget(const std::string& fileName) {
  constexpr int kMaxLinks = 40;
  std::vector<uid_t> linkOwners;
  std::string path = fileName;
  struct stat st {};
  for (;;) {
    if (::lstat(path.c_str(), &st) != 0) failWith(fileName + " could not be examined", errno);
    if (!S_ISLNK(st.st_mode)) break;
    if (linkOwners.size() == kMaxLinks) failWith(fileName + " could not be resolved", ELOOP);
    linkOwners.push_back(st.st_uid);
    path = linkText(path, fileName);
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) failWith(fileName + " could not be resolved", errno);
  Target t{resolved.get()};
  examine(fileName, t);
  if (linkOwners.empty()) return t;
  struct stat folder {};
  if (::stat(partsOf(t.path).dir.c_str(), &folder) != 0) failWith(fileName + " could not be examined", errno);
  for (const uid_t owner : linkOwners) {
    if (owner != 0 && owner != t.st.st_uid && owner != folder.st_uid) {
      throw std::runtime_error(fileName + " is a link made by uid " + std::to_string(owner) + " to " + t.path +
                               " of uid " + std::to_string(t.st.st_uid) + "; such a link is not followed");
    }
  }
  return t;
}

// Root passes every permission check, so a sysop's freeze (no write bit on
// the file or its folder) is read from the mode bits.
void refuseIfFrozen(const std::string& fileName, const Target& t) {
  if (!isRoot()) {
    if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) failWith(fileName + " is not writable", errno);
    return;
  }
  if ((t.st.st_mode & 0222) == 0) failWith(fileName + " is not writable", EACCES);
  struct stat folder {};
  if (::stat(partsOf(t.path).dir.c_str(), &folder) != 0) failWith(fileName + " could not be examined", errno);
  if ((folder.st_mode & 0222) == 0) failWith("the folder of " + fileName + " is not writable", EACCES);
}

bool folderFrozenForRoot(const PathParts& p) {
  struct stat folder {};
  return isRoot() && ::stat(p.dir.c_str(), &folder) == 0 && (folder.st_mode & 0222) == 0;
}

// Any process that may open the lock may hold it for ever, so it is open to
// those who may write the file and no one else: the owner always, the group
// and others where the file gives them write permission.
mode_t lockModeFor(mode_t fileMode) {
  mode_t mode = 0600;
  if (fileMode & S_IWGRP) mode |= 0060;
  if (fileMode & S_IWOTH) mode |= 0006;
  return mode;
}

constexpr size_t kTempHexDigits = 16;
// One turn of a wait for the lock: a tick of the door's clock.
constexpr int64_t kLockTurnNs = 54925 * 1000;

std::string tempPrefix(const PathParts& p) { return "." + p.base + "."; }

bool isOurTemporary(const std::string& name, const PathParts& p) {
  const std::string prefix = tempPrefix(p);
  if (name.size() != prefix.size() + kTempHexDigits + 4) return false;
  if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + kTempHexDigits; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Only a writer holding the exclusive lock calls this, so any temporary
// file still there was left by a run that was killed mid-rewrite.
void removeStaleTemporaries(const PathParts& p) {
  for (const std::string& name : folderEntries(p.dir)) {
    if (isOurTemporary(name, p)) ::unlink(beside(p, name).c_str());
  }
}

std::string randomHex() {
  unsigned char bytes[kTempHexDigits / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) failWith("no random bytes for a temporary name", errno);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes the rename itself last through a power cut. Some file systems do not
// sync directories; the file is in place by then either way.
void syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// fileName names the file in failures as the caller knows it.
RequestFileLock lockTarget(const std::string& fileName, const Target& target, LockKind kind, const LockWait& wait) {
  const PathParts parts = partsOf(target.path);
  const std::string lockPath = beside(parts, "." + parts.base + ".lock");
  const mode_t mode = lockModeFor(target.st.st_mode);
  // A folder root may not write is not written by root either; the lock is
  // used only where it is there already.
  const bool create = !folderFrozenForRoot(parts);
  int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), mode);
  if (fd < 0 && !create && errno == ENOENT) errno = EACCES;
  if (fd < 0) {
    // Where no lock file can be made, no rename can replace the file either
    // (and none can be without room for a temporary file), so a reader has
    // nothing to fear.
    const bool noLockFile = errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT;
    if (kind == LockKind::Shared && noLockFile) return RequestFileLock{};
    failWith("the lock beside " + fileName + " could not be opened", errno);
  }
  RequestFileLock lock(fd);
  // A lock this user made (perhaps by an older run, wider) follows the file.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
    if (st.st_gid != target.st.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), target.st.st_gid);
    if ((st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
  }
  const int op = kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH;
  if (!wait) {
    while (::flock(fd, op) != 0) {
      if (errno != EINTR) failWith(fileName + " could not be locked", errno);
    }
    return lock;
  }
  // The wait goes in turns of a tick, the door's duties between them.
  for (int err = ::flock(fd, op | LOCK_NB) == 0 ? 0 : errno; err != 0; err = lockWithin(fd, op, kLockTurnNs)) {
    if (err != EWOULDBLOCK && err != EINTR) failWith(fileName + " could not be locked", err);
    wait(lockPath);
  }
  return lock;
}

// The first 22 lines as splitLines cuts them, taken a block at a time; no
// line longer than kMaxRequestLineBytes is held.
class LineReader {
 public:
  explicit LineReader(std::string_view fileName) : fileName_(fileName) {}

  // False once the lines are complete.
  bool take(std::string_view block) {
    size_t i = 0;
    if (afterCr_ && !block.empty()) {
      if (block[0] == '\n') i = 1;
      afterCr_ = false;
    }
    while (i < block.size() && !done()) {
      const size_t end = block.find_first_of("\r\n", i);
      append(block.substr(i, (end == std::string_view::npos ? block.size() : end) - i));
      if (end == std::string_view::npos) break;
      lines_.push_back(std::move(current_));
      current_.clear();
      i = end + 1;
      if (block[end] == '\r') {
        if (i == block.size()) afterCr_ = true;
        else if (block[i] == '\n') ++i;
      }
    }
    return !done();
  }

  RequestList finish() {
    if (!done() && !current_.empty()) lines_.push_back(std::move(current_));
    if (!done()) {
      throw std::runtime_error(fileName_ + " ends at line " + std::to_string(lines_.size()) + " where " +
                               std::to_string(kRequestLines) + " lines are needed");
    }
    RequestList list;
    for (size_t k = 0; k < list.size(); ++k) list[k] = {std::move(lines_[2 * k]), std::move(lines_[2 * k + 1])};
    return list;
  }

 private:
  bool done() const { return lines_.size() >= static_cast<size_t>(kRequestLines); }
  void append(std::string_view part) {
    if (current_.size() + part.size() > kMaxRequestLineBytes) {
      throw std::runtime_error(fileName_ + " line " + std::to_string(lines_.size() + 1) + " is longer than " +
                               std::to_string(kMaxRequestLineBytes) + " bytes");
    }
    current_.append(part);
  }

  std::string fileName_;
  std::vector<Text> lines_;
  Text current_;
  bool afterCr_ = false;  // the last block ended in a CR, whose LF may start the next
};

RequestList readTarget(const std::string& fileName, const Target& target) {
  // Not through a link put in its place since it was resolved.
  const int fd = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) failWith(fileName + " could not be opened", errno);
  LineReader reader(fileName);
  char block[8192];
  try {
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failWith(fileName + " could not be read", errno);
      if (n == 0 || !reader.take(std::string_view(block, static_cast<size_t>(n)))) break;
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return reader.finish();
}

void saveTarget(const std::string& fileName, const Target& target, const RequestList& list) {
  const PathParts parts = partsOf(target.path);
  const struct stat& st = target.st;
  // A sysop who made the file or its folder read-only has frozen the board;
  // a rename would get past that.
  refuseIfFrozen(fileName, target);
  removeStaleTemporaries(parts);

  std::string tempPath;
  int fd = -1;
  while (fd < 0) {
    tempPath = beside(parts, tempPrefix(parts) + randomHex() + ".tmp");
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) failWith(fileName + " could not be rewritten (temporary file)", errno);
  }
  auto abandon = [&](const std::string& step) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tempPath.c_str());
    failWith(fileName + " could not be rewritten (" + step + ")", err);
  };
  // The owner only as root; the group always, since the other nodes' users
  // may write through it, so a group this user cannot give refuses the
  // rewrite rather than shutting them out.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    struct stat made {};
    if (::fstat(fd, &made) != 0 || made.st_gid != st.st_gid) abandon("keeping group " + std::to_string(st.st_gid));
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) abandon("permissions");
  if (!writeAll(fd, formatRequestList(list))) abandon("write");
  if (::fsync(fd) != 0) abandon("sync");
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) abandon("close");
  if (::rename(tempPath.c_str(), target.path.c_str()) != 0) abandon("rename");
  syncDirectory(parts.dir);
}

}  // namespace

RequestList parseRequestList(std::string_view bytes, std::string_view fileName) {
  LineReader reader(fileName);
  reader.take(bytes);
  return reader.finish();
}

Text storedField(std::string_view field) {
  Text out(field);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

Text formatRequestList(const RequestList& list) {
  Text out;
  for (const RequestEntry& row : list) {
    out += storedField(row.authorName) + "\r\n";
    out += storedField(row.requestText) + "\r\n";
  }
  return out;
}

RequestFileLock& RequestFileLock::operator=(RequestFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RequestFileLock::~RequestFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the flock
}

RequestList readRequestFile(const std::string& fileName) { return readTarget(fileName, resolveTarget(fileName)); }

RequestFileLock lockRequestFile(const std::string& fileName, LockKind kind, const LockWait& wait) {
  return lockTarget(fileName, resolveTarget(fileName), kind, wait);
}

RequestList loadRequestFile(const std::string& fileName, const LockWait& wait) {
  const Target target = resolveTarget(fileName);
  const RequestFileLock lock = lockTarget(fileName, target, LockKind::Shared, wait);
  return readTarget(fileName, target);
}

void saveRequestList(const std::string& fileName, const RequestList& list) {
  saveTarget(fileName, resolveTarget(fileName), list);
}

void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit,
                        const LockWait& wait) {
  const Target target = resolveTarget(fileName);
  const RequestFileLock lock = lockTarget(fileName, target, LockKind::Exclusive, wait);
  RequestList list = readTarget(fileName, target);
  if (!edit(list)) return;
  // The file as the lock found it: another node's rename since the
  // resolution may have given it another mode or group.
  Target now{target.path};
  examine(fileName, now);
  saveTarget(fileName, now, list);
}

}  // namespace wishlizt
