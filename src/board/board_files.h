// The board's own files in the current directory: found whatever the case of
// their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/run.h"

namespace wishlizt {

// The name a board file has on disk: the exact name when it is a file,
// otherwise the first entry, in byte order, that matches it ignoring case.
// Directories and dangling links do not count.
std::optional<std::string> findBoardFile(std::string_view name);

}  // namespace wishlizt
