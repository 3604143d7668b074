// Files by name, the one way every layer tests, lists and reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wishlizt {

// A regular file, links followed; the empty name is none.
bool isFile(const std::string& name);
// The names in a folder, in no order; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);
// The whole file; throws naming it when it cannot be opened or read.
std::string readWholeFile(const std::string& name);
// Hands the file to `take` in blocks of at most `block` bytes until the file
// ends or `take` answers false; throws naming the file as readWholeFile does.
void readFileBlocks(const std::string& name, size_t block, const std::function<bool(std::string_view)>& take);

// Takes the flock(2) lock `op` (LOCK_SH or LOCK_EX) on `fd`, waiting for
// it about `nanos` at most (a millisecond at least): 0 once held, EINTR
// when the time ran out or a signal came first, else the error. The alarm
// that bounds the wait goes to the process: for a program of one thread,
// as the door is.
int lockWithin(int fd, int op, int64_t nanos);

}  // namespace wishlizt
