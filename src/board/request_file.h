// REQ.DAT: eleven requests in 22 lines, oldest first, kept as a shared file
// of lines (platform/line_file.h): rewrites replace it whole by rename
// under a lock shared by every node on the board.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/line_file.h"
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
inline constexpr LineFileShape kRequestFileShape{kRequestLines, kMaxRequestLineBytes};

// The first 22 lines; fewer, or a longer line among them, is a run-time
// failure naming the file.
RequestList parseRequestList(std::string_view bytes, std::string_view fileName);
// 22 CR LF lines; a CR or LF inside a field becomes a blank.
Text formatRequestList(const RequestList& list);
// A field as the file will hold it.
Text storedField(std::string_view field);

// What the shared file gives: reads no further than the 22 lines.
RequestList readRequestFile(const std::string& fileName);
// Under the shared lock.
RequestList loadRequestFile(const std::string& fileName, const LockWait& wait = nullptr);
// The whole file replaced; call with the exclusive lock held.
void saveRequestList(const std::string& fileName, const RequestList& list);
// Under the exclusive lock, reads the rows as they are now and hands them to
// edit, so a change another node made meanwhile is kept; saves them when
// edit answers true.
void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit,
                        const LockWait& wait = nullptr);

}  // namespace wishlizt
