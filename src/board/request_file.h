// REQ.DAT: eleven requests in 22 lines, oldest first. Rewrites replace the
// file whole by rename under a lock shared by every node on the board.
#pragma once

#include <array>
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

// The first 22 lines; fewer is a run-time failure naming the file.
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

// fileName is the name as found; links are followed to the file they name.
RequestFileLock lockRequestFile(const std::string& fileName, LockKind kind);
RequestList readRequestFile(const std::string& fileName);
// Writes a temporary file beside the real one, syncs it and renames it over
// the file, keeping its permissions; on failure the old file stays whole and
// no temporary file is left. Call with the exclusive lock held.
void saveRequestList(const std::string& fileName, const RequestList& list);
// Under the exclusive lock, reads the rows as they are now and hands them to
// edit, so a change another node made meanwhile is kept; saves them when
// edit answers true.
void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit);

}  // namespace wishlizt
