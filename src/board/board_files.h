// The board's own files in the current directory: found whatever the case of
// their names, and read whole, line by line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/run.h"

namespace wishlizt {

// The name a board file has on disk: the exact name when it is a file,
// otherwise the first entry, in byte order, that matches it ignoring case.
// Directories and dangling links do not count.
std::optional<std::string> findBoardFile(std::string_view name);

// Lines ended by CR LF, a bare CR or a bare LF; a last line without an end
// still counts.
std::vector<Text> splitLines(std::string_view bytes);

// The whole file; throws naming it when it cannot be read.
std::string readWholeFile(const std::string& name);

}  // namespace wishlizt
