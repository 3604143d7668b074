// A file of lines that every node of a board may share: read under a
// shared lock, replaced whole by rename under an exclusive one. Any door
// that keeps a file uses it; what the lines mean is the door's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace wishlizt {

// What a file holds for its door: its first `lines` lines are read and no
// further, and fewer is a failure. A line longer than `maxLineBytes` makes
// the file unreadable, so reading it costs little whatever it holds.
struct LineFileShape {
  size_t lines = 0;
  size_t maxLineBytes = 65536;
};

using FileLines = std::vector<std::string>;

// The first lines as the shape asks, cut at CR LF, a bare CR or a bare LF;
// fewer, or a longer line among them, is a run-time failure naming the file.
FileLines parseLines(std::string_view bytes, std::string_view fileName, const LineFileShape& shape);
// Each line ended by CR LF; a CR or LF inside one becomes a blank, so the
// file keeps its count of lines.
std::string formatLines(const FileLines& lines);
// A line as the file will hold it.
std::string storedLine(std::string_view line);

enum class LockKind { Shared, Exclusive };

// A flock on a lock file beside the file, since the rename replaces the
// inode a lock on the file itself would hold. Released when it goes: the
// flock is the descriptor's, and closing the last one drops it.
struct FileLock {
  FileHandle file;
  bool held() const { return file.isOpen(); }
};

// Runs while another process holds the lock, until it is taken: readyFd
// turns readable the moment the wait has ended, so it may sleep until then
// (or until its own duties are due). It ends the wait by throwing. None:
// the wait is left to the kernel.
using LockWait = std::function<void(const std::string& lockPath, int readyFd)>;

// fileName is the name as found. A link on the way (the file's own, or a
// folder's) is followed only when whoever made it could change the file it
// leads to anyway: its owner is root, owns the file, or owns the folder the
// file is in; any other is refused before a lock or temporary file is made
// beside the file. The links are resolved once: the lock, the read and the
// rewrite all work in the folder found then. A lock file that is not a
// regular file (a FIFO, a device, a folder, a link) is refused at once.
FileLock lockLineFile(const std::string& fileName, LockKind kind, const LockWait& wait = nullptr);
// Reads no further than the lines the shape asks for.
FileLines readLineFile(const std::string& fileName, const LineFileShape& shape);
// Under the shared lock.
FileLines loadLineFile(const std::string& fileName, const LineFileShape& shape, const LockWait& wait = nullptr);
// Writes a temporary file beside the real one, syncs it and renames it over
// the file, keeping its mode and group (and its owner, as root); a group
// that cannot be kept, or a file or folder without write permission (even
// for root), refuses the rewrite. On failure the old file stays whole and
// no temporary file is left. Call with the exclusive lock held.
void saveLineFile(const std::string& fileName, const FileLines& lines);
// Under the exclusive lock, reads the lines as they are now and hands them
// to edit, so a change another node made meanwhile is kept; saves them when
// edit answers true.
void rewriteLineFile(const std::string& fileName, const LineFileShape& shape,
                     const std::function<bool(FileLines&)>& edit, const LockWait& wait = nullptr);

}  // namespace wishlizt
