// WISH.CFG: the one setting of the board, the level whose holders may nuke
// any request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/session.h"

namespace wishlizt {

struct BoardConfig {
  Text nukeLevel;
};

// No level is this long; an item that is fails rather than be held whole
// (a file of one endless line).
inline constexpr size_t kMaxConfigItemBytes = 65536;

// The first item of the file. Blank lines and blanks (spaces, tabs) before it
// are skipped; it runs to the first comma or the line end, without the
// blanks before them, or, when it opens with a double quote, to the next one
// (or the line end), exactly as written between them. A file with no item at
// all, or an item longer than kMaxConfigItemBytes, is a run-time failure
// naming the file.
BoardConfig parseBoardConfig(std::string_view bytes, std::string_view fileName);
// The same, from the file `name`, read a block at a time up to the item's end.
BoardConfig readBoardConfig(const std::string& name);

// Reads WISH.CFG anew; when it is missing, reports it, waits for Enter and
// ends the run.
BoardConfig loadBoardConfig(Session& run);

// The level is compared as text; an empty level names no one, or every
// caller whose drop file gives no level would hold the right.
bool holdsNukeRight(const CallerInfo& caller, const BoardConfig& config);

}  // namespace wishlizt
