// Files by name, the one way every layer tests, lists and reads them.
#pragma once

#include <cstddef>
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

}  // namespace wishlizt
