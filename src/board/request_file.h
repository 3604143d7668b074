// REQ.DAT: eleven requests in 22 lines, oldest first. Rewrites replace the
// file whole by rename under a lock shared by every node on the board.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "run/run.h"

namespace wishlizt {

inline constexpr int kRequestRows = 11;
inline constexpr int kRequestLines = 2 * kRequestRows;

struct RequestEntry {
  Text authorName;
  Text requestText;
  bool operator==(const RequestEntry&) const = default;
};

// Row 1 (index 0) is the oldest.
using RequestList = std::array<RequestEntry, kRequestRows>;

// A line longer than this makes the file unreadable, so reading it costs
// little whatever it holds; the door's own lines are far shorter.
inline constexpr size_t kMaxRequestLineBytes = 65536;

// The first 22 lines; fewer, or a longer line among them, is a run-time
// failure naming the file.
RequestList parseRequestList(std::string_view bytes, std::string_view fileName);
// 22 CR LF lines; a CR or LF inside a field becomes a blank.
Text formatRequestList(const RequestList& list);
// A field as the file will hold it.
Text storedField(std::string_view field);

enum class LockKind { Shared, Exclusive };

// A flock on a lock file beside the file, since the rename replaces the
// inode a lock on the file itself would hold. Released when it goes.
class RequestFileLock {
 public:
  RequestFileLock() = default;
  explicit RequestFileLock(int fd) : fd_(fd) {}
  RequestFileLock(RequestFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RequestFileLock& operator=(RequestFileLock&& other) noexcept;
  RequestFileLock(const RequestFileLock&) = delete;
  RequestFileLock& operator=(const RequestFileLock&) = delete;
  ~RequestFileLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs while another process holds the lock, between attempts to take it;
// it ends the wait by throwing. None: the wait is left to the kernel.
using LockWait = std::function<void(const std::string& lockPath)>;

// fileName is the name as found. A link on the way (the file's own, or a
// folder's) is followed only when whoever made it could change the file it
// leads to anyway: its owner is root, owns the file, or owns the folder the
// file is in; any other is refused before a lock or temporary file is made
// beside the file. The links are resolved once: the lock, the read and the
// rewrite all work in the folder found then. A lock file that is not a
// regular file (a FIFO, a device, a folder, a link) is refused at once.
RequestFileLock lockRequestFile(const std::string& fileName, LockKind kind, const LockWait& wait = nullptr);
// Reads no further than the 22 lines.
RequestList readRequestFile(const std::string& fileName);
// Under the shared lock.
RequestList loadRequestFile(const std::string& fileName, const LockWait& wait = nullptr);
// Writes a temporary file beside the real one, syncs it and renames it over
// the file, keeping its mode and group (and its owner, as root); a group
// that cannot be kept, or a file or folder without write permission (even
// for root), refuses the rewrite. On failure the old file stays whole and
// no temporary file is left. Call with the exclusive lock held.
void saveRequestList(const std::string& fileName, const RequestList& list);
// Under the exclusive lock, reads the rows as they are now and hands them to
// edit, so a change another node made meanwhile is kept; saves them when
// edit answers true.
void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit,
                        const LockWait& wait = nullptr);

}  // namespace wishlizt
