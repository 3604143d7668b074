// Files by name, the one way every layer tests, lists and reads them.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wishlizt {

// A regular file, links followed; the empty name is none.
bool isFile(const std::string& name);
// The name of a file's owner or group as the sysop knows it, else
// "uid N" or "gid N".
std::string userNameOf(uid_t uid);
std::string groupNameOf(gid_t gid);
// The names in a folder, in no order; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);
// The whole file; throws naming it when it cannot be opened or read.
std::string readWholeFile(const std::string& name);
// Hands the file to `take` in blocks of at most `block` bytes until the file
// ends or `take` answers false; throws naming the file as readWholeFile does.
void readFileBlocks(const std::string& name, size_t block, const std::function<bool(std::string_view)>& take);

// At most `most` bytes of the regular file `name` in the folder `dirFd`, no
// link followed and never waited on (a FIFO planted there would hold the
// open or the read), and its status; false, with nothing read, where it
// cannot be opened or is no regular file.
bool readSmallFileAt(int dirFd, const std::string& name, size_t most, std::string& bytes, struct stat& st);

// A descriptor of its own, closed when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Takes the flock(2) lock `op` (LOCK_SH or LOCK_EX) on `fd` in a thread of
// its own, which sleeps in the kernel until the lock is let go, so the
// program goes on meanwhile. readyFd() turns readable once the wait has
// ended. Going, it gives up a wait still on and joins the thread: nothing
// is left running. The lock taken is the descriptor's, whoever took it.
class LockWaiter {
 public:
  // Throws std::system_error when no thread can be started.
  LockWaiter(int fd, int op);
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;
  ~LockWaiter();
  int readyFd() const { return ready_.fd(); }
  bool ended() const { return result_.load(std::memory_order_acquire) >= 0; }
  // Once ended: 0 when held, else the error.
  int result() const { return result_.load(std::memory_order_acquire); }

 private:
  void waitInKernel(int fd, int op);

  FileHandle ready_;
  std::atomic<bool> givenUp_{false};
  std::atomic<int> result_{-1};
  std::thread thread_;
};

// A file as a door that keeps it finds it: the folder that holds it, open
// (O_PATH), and its name there. Whatever is renamed, swapped or linked on
// the way to it later, work done through the handle stays where the checks
// were made.
struct FileInFolder {
  FileHandle folder;
  std::string base;
  // The folder's path at the time, for messages only.
  std::string folderPath;
  struct stat st{};  // the file itself, no link followed
  // folderPath and `name` joined.
  std::string pathOf(const std::string& name) const;
};

// Walks `name` a component at a time, reading each link it meets (the
// file's own chain and any folder on the way) rather than letting the
// kernel follow it. A link is followed only when whoever made it could
// change the file anyway: its owner is root, owns the file, or owns the
// folder the file is in; anything else would hand him what the door's user
// may write. The end must be a regular file. Throws std::runtime_error
// naming `name` when it is not, when a link is refused, or when a step
// fails.
FileInFolder findFileChecked(const std::string& name);

}  // namespace wishlizt
