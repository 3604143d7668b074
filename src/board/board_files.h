// The board's own files in the current directory: found whatever the case of
// their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/session.h"

namespace wishlizt {

// The name a board file has on disk: the exact name when it is a file,
// otherwise the first entry, in byte order, that matches it ignoring case.
// Directories and dangling links do not count.
std::optional<std::string> findBoardFile(std::string_view name);
// The board file's name on disk; when there is none, the sysop's log says
// so and the caller gets `message`, the Enter prompt and the end.
std::string boardFileOrEnd(Session& run, std::string_view name, std::string_view message);

}  // namespace wishlizt
