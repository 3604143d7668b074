#include "platform/files.h"
#include "board/request_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "board/board_files.h"

namespace wishlizt {

namespace {

[[noreturn]] void failWith(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// Links resolved, so the lock and the temporary file sit beside the file a
// rename will actually replace, whichever node's link leads there.
std::string targetOf(const std::string& fileName) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileName.c_str(), nullptr), &std::free);
  if (!resolved) failWith(fileName + " could not be resolved", errno);
  return resolved.get();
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

constexpr size_t kTempHexDigits = 16;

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
  std::error_code ec;
  for (std::filesystem::directory_iterator it(p.dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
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

// target is fileName with its links resolved (targetOf); fileName names the
// file in failures as the caller knows it.
RequestFileLock lockTarget(const std::string& fileName, const std::string& target, LockKind kind) {
  const PathParts parts = partsOf(target);
  const std::string lockPath = beside(parts, "." + parts.base + ".lock");
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) failWith(fileName + " could not be examined", errno);
  // Whoever may read the list may open the lock.
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0666);
  if (fd < 0) {
    // Where no lock file can be made, no rename can replace the file either,
    // so a reader has nothing to fear.
    if (kind == LockKind::Shared && (errno == EACCES || errno == EROFS)) return RequestFileLock{};
    failWith("the lock beside " + fileName + " could not be opened", errno);
  }
  RequestFileLock lock(fd);
  while (::flock(fd, kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) failWith(fileName + " could not be locked", errno);
  }
  return lock;
}

void saveTarget(const std::string& fileName, const std::string& target, const RequestList& list) {
  const PathParts parts = partsOf(target);
  struct stat st{};
  if (::stat(target.c_str(), &st) != 0) failWith(fileName + " could not be examined", errno);
  // A sysop who made the file read-only has frozen the board; a rename
  // would get past that.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) failWith(fileName + " is not writable", errno);
  removeStaleTemporaries(parts);

  std::string tempPath;
  int fd = -1;
  while (fd < 0) {
    tempPath = beside(parts, tempPrefix(parts) + randomHex() + ".tmp");
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) failWith(fileName + " could not be rewritten (temporary file)", errno);
  }
  auto abandon = [&](const char* step) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tempPath.c_str());
    failWith(fileName + " could not be rewritten (" + step + ")", err);
  };
  // Owner and group only where we may set them (root, or a group we are in);
  // the permission bits always.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  if (::fchmod(fd, st.st_mode & 07777) != 0) abandon("permissions");
  if (!writeAll(fd, formatRequestList(list))) abandon("write");
  if (::fsync(fd) != 0) abandon("sync");
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) abandon("close");
  if (::rename(tempPath.c_str(), target.c_str()) != 0) abandon("rename");
  syncDirectory(parts.dir);
}

}  // namespace

RequestList parseRequestList(std::string_view bytes, std::string_view fileName) {
  const std::vector<Text> lines = splitLines(bytes);
  if (lines.size() < static_cast<size_t>(kRequestLines)) {
    throw std::runtime_error(std::string(fileName) + " ends at line " + std::to_string(lines.size()) + " where " +
                             std::to_string(kRequestLines) + " lines are needed");
  }
  RequestList list;
  for (size_t k = 0; k < list.size(); ++k) list[k] = {lines[2 * k], lines[2 * k + 1]};
  return list;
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

RequestList readRequestFile(const std::string& fileName) {
  return parseRequestList(readWholeFile(fileName), fileName);
}

RequestFileLock lockRequestFile(const std::string& fileName, LockKind kind) {
  return lockTarget(fileName, targetOf(fileName), kind);
}

void saveRequestList(const std::string& fileName, const RequestList& list) {
  saveTarget(fileName, targetOf(fileName), list);
}

void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit) {
  const std::string target = targetOf(fileName);
  const RequestFileLock lock = lockTarget(fileName, target, LockKind::Exclusive);
  RequestList list = readRequestFile(fileName);
  if (edit(list)) saveTarget(fileName, target, list);
}

}  // namespace wishlizt
