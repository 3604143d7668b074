#include "platform/line_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

namespace wishlizt {

namespace {

[[noreturn]] void failWith(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// The file a rename will actually replace, its links resolved and checked
// once, so the lock and the temporary file sit beside it whichever node's
// link leads there; every later step goes through its folder's handle, so a
// folder swapped for a link meanwhile changes nothing the door writes.
using Target = FileInFolder;

bool isRoot() { return ::geteuid() == 0; }

int folderOf(const Target& t) { return t.folder.fd(); }

// The file as it is now, through the handle; anything but a regular file in
// its place is refused.
void examine(const std::string& fileName, Target& t) {
  if (::fstatat(folderOf(t), t.base.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
    failWith(fileName + " could not be examined", errno);
  }
  if (!S_ISREG(t.st.st_mode)) throw std::runtime_error(fileName + " is not a regular file");
}

// A planted link would hand its maker whatever the door's user may write
// (as root: any file), so findFileChecked follows only the links whose
// makers could change the file anyway.
Target resolveTarget(const std::string& fileName) { return findFileChecked(fileName); }

// Root passes every permission check, so a sysop's freeze (no write bit on
// the file or its folder) is read from the mode bits.
void refuseIfFrozen(const std::string& fileName, const Target& t) {
  if (!isRoot()) {
    if (::faccessat(folderOf(t), t.base.c_str(), W_OK, AT_EACCESS) != 0) {
      failWith(fileName + " is not writable", errno);
    }
    return;
  }
  if ((t.st.st_mode & 0222) == 0) failWith(fileName + " is not writable", EACCES);
  struct stat folder{};
  if (::fstat(folderOf(t), &folder) != 0) failWith(fileName + " could not be examined", errno);
  if ((folder.st_mode & 0222) == 0) failWith("the folder of " + fileName + " is not writable", EACCES);
}

bool folderFrozenForRoot(const Target& t) {
  struct stat folder{};
  return isRoot() && ::fstat(folderOf(t), &folder) == 0 && (folder.st_mode & 0222) == 0;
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
std::string tempPrefix(const Target& t) { return "." + t.base + "."; }

bool isOurTemporary(const std::string& name, const Target& t) {
  const std::string prefix = tempPrefix(t);
  if (name.size() != prefix.size() + kTempHexDigits + 4) return false;
  if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + kTempHexDigits; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// An O_PATH handle can be walked from but neither listed nor synced.
int openForListing(const Target& t) { return ::openat(folderOf(t), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Only a writer holding the exclusive lock calls this, so any temporary
// file still there was left by a run that was killed mid-rewrite.
void removeStaleTemporaries(const Target& t) {
  const int listing = openForListing(t);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    if (isOurTemporary(e->d_name, t)) stale.emplace_back(e->d_name);
  }
  ::closedir(dir);  // and the listing's descriptor with it
  for (const std::string& name : stale) ::unlinkat(folderOf(t), name.c_str(), 0);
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
void syncDirectory(const Target& t) {
  const FileHandle folder(openForListing(t));
  if (folder.isOpen()) ::fsync(folder.fd());
}

std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opening a FIFO or a device could block or act on it, and a link may lead
// anywhere, so only a regular file serves as the lock, and anything else
// is refused before every node waits on it.
[[noreturn]] void refuseLock(const std::string& fileName, const std::string& lockPath, mode_t mode) {
  throw std::runtime_error("the lock beside " + fileName + " could not be opened: " + lockPath + " is " + kindOf(mode) +
                           ", not a regular file");
}

// fileName names the file in failures as the caller knows it.
FileLock lockTarget(const std::string& fileName, const Target& target, LockKind kind, const LockWait& wait) {
  const std::string lockName = "." + target.base + ".lock";
  const std::string lockPath = target.pathOf(lockName);
  const mode_t mode = lockModeFor(target.st.st_mode);
  struct stat seen{};
  if (::fstatat(folderOf(target), lockName.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(seen.st_mode)) {
    refuseLock(fileName, lockPath, seen.st_mode);
  }
  // A folder root may not write is not written by root either; the lock is
  // used only where it is there already.
  const bool create = !folderFrozenForRoot(target);
  int fd = ::openat(folderOf(target), lockName.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0), mode);
  if (fd < 0 && !create && errno == ENOENT) errno = EACCES;
  if (fd < 0) {
    // Where no lock file can be made, no rename can replace the file either
    // (and none can be without room for a temporary file), so a reader has
    // nothing to fear.
    const bool noLockFile = errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT;
    if (kind == LockKind::Shared && noLockFile) return FileLock{};
    failWith("the lock beside " + fileName + " could not be opened", errno);
  }
  FileLock lock{FileHandle(fd)};
  // Whatever was put in its place between the look and the open.
  struct stat st{};
  if (::fstat(fd, &st) != 0) failWith("the lock beside " + fileName + " could not be opened", errno);
  if (!S_ISREG(st.st_mode)) refuseLock(fileName, lockPath, st.st_mode);
  // A lock this user made (perhaps by an older run, wider) follows the file.
  if (st.st_uid == ::geteuid()) {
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
  int err = ::flock(fd, op | LOCK_NB) == 0 ? 0 : errno;
  if (err == 0) return lock;
  if (err != EWOULDBLOCK && err != EINTR) failWith(fileName + " could not be locked", err);
  // The kernel hands the lock over the moment it is let go, to a thread
  // asleep in flock; the door's duties go on until then.
  {
    const LockWaiter waiter(fd, op);
    while (!waiter.ended()) wait(lockPath, waiter.readyFd());
    err = waiter.result();
  }
  if (err != 0) failWith(fileName + " could not be locked", err);
  return lock;
}

// The lines the shape asks for, cut at CR LF, a bare CR or a bare LF (a
// last line without an end counts), taken a block at a time; no line longer
// than the shape's bound is held.
class LineReader {
 public:
  LineReader(std::string_view fileName, const LineFileShape& shape) : fileName_(fileName), shape_(shape) {}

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

  FileLines finish() {
    if (!done() && !current_.empty()) lines_.push_back(std::move(current_));
    if (!done()) {
      throw std::runtime_error(fileName_ + " ends at line " + std::to_string(lines_.size()) + " where " +
                               std::to_string(shape_.lines) + " lines are needed");
    }
    return std::move(lines_);
  }

 private:
  bool done() const { return lines_.size() >= shape_.lines; }
  void append(std::string_view part) {
    if (current_.size() + part.size() > shape_.maxLineBytes) {
      throw std::runtime_error(fileName_ + " line " + std::to_string(lines_.size() + 1) + " is longer than " +
                               std::to_string(shape_.maxLineBytes) + " bytes");
    }
    current_.append(part);
  }

  std::string fileName_;
  LineFileShape shape_;
  FileLines lines_;
  std::string current_;
  bool afterCr_ = false;  // the last block ended in a CR, whose LF may start the next
};

FileLines readTarget(const std::string& fileName, const Target& target, const LineFileShape& shape) {
  // Not through a link put in its place since it was resolved, and never
  // waiting on a FIFO.
  const int fd =
      ::openat(folderOf(target), target.base.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) failWith(fileName + " could not be opened", errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error(fileName + " is not a regular file");
  }
  LineReader reader(fileName, shape);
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

void saveTarget(const std::string& fileName, const Target& target, const FileLines& lines) {
  const struct stat& st = target.st;
  const int folder = folderOf(target);
  // A sysop who made the file or its folder read-only has frozen the board;
  // a rename would get past that.
  refuseIfFrozen(fileName, target);
  removeStaleTemporaries(target);

  std::string tempName;
  int fd = -1;
  while (fd < 0) {
    tempName = tempPrefix(target) + randomHex() + ".tmp";
    fd = ::openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) failWith(fileName + " could not be rewritten (temporary file)", errno);
  }
  auto abandon = [&](const std::string& step) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder, tempName.c_str(), 0);
    failWith(fileName + " could not be rewritten (" + step + ")", err);
  };
  // The owner only as root; the group always, since the other nodes' users
  // may write through it, so a group this user cannot give refuses the
  // rewrite rather than shutting them out.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    struct stat made{};
    if (::fstat(fd, &made) != 0 || made.st_gid != st.st_gid) abandon("keeping group " + std::to_string(st.st_gid));
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) abandon("permissions");
  if (!writeAll(fd, formatLines(lines))) abandon("write");
  if (::fsync(fd) != 0) abandon("sync");
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) abandon("close");
  if (::renameat(folder, tempName.c_str(), folder, target.base.c_str()) != 0) abandon("rename");
  syncDirectory(target);
}

}  // namespace

FileLines parseLines(std::string_view bytes, std::string_view fileName, const LineFileShape& shape) {
  LineReader reader(fileName, shape);
  reader.take(bytes);
  return reader.finish();
}

std::string storedLine(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string formatLines(const FileLines& lines) {
  std::string out;
  for (const std::string& line : lines) out += storedLine(line) + "\r\n";
  return out;
}

FileLines readLineFile(const std::string& fileName, const LineFileShape& shape) {
  return readTarget(fileName, resolveTarget(fileName), shape);
}

FileLock lockLineFile(const std::string& fileName, LockKind kind, const LockWait& wait) {
  return lockTarget(fileName, resolveTarget(fileName), kind, wait);
}

FileLines loadLineFile(const std::string& fileName, const LineFileShape& shape, const LockWait& wait) {
  const Target target = resolveTarget(fileName);
  const FileLock lock = lockTarget(fileName, target, LockKind::Shared, wait);
  return readTarget(fileName, target, shape);
}

void saveLineFile(const std::string& fileName, const FileLines& lines) {
  saveTarget(fileName, resolveTarget(fileName), lines);
}

void rewriteLineFile(const std::string& fileName, const LineFileShape& shape,
                     const std::function<bool(FileLines&)>& edit, const LockWait& wait) {
  Target target = resolveTarget(fileName);
  const FileLock lock = lockTarget(fileName, target, LockKind::Exclusive, wait);
  FileLines lines = readTarget(fileName, target, shape);
  if (!edit(lines)) return;
  // The file as the lock found it: another node's rename since the
  // resolution may have given it another mode or group.
  examine(fileName, target);
  saveTarget(fileName, target, lines);
}

}  // namespace wishlizt
