// WISH.CFG: the one setting of the board, the level whose holders may nuke
// any request.
#pragma once

#include <string_view>

#include "run/run.h"

namespace wishlizt {

struct BoardConfig {
  Text nukeLevel;
};

// The first item of the file. Blank lines and blanks (spaces, tabs) before it
// are skipped; it runs to the first comma or the line end, without the
// blanks before them, or, when it opens with a double quote, to the next one,
// exactly as written between them. Long items are kept whole. A file with no
// item at all is a run-time failure naming the file.
BoardConfig parseBoardConfig(std::string_view bytes, std::string_view fileName);

// Reads WISH.CFG anew; when it is missing, reports it, waits for Enter and
// ends the run.
BoardConfig loadBoardConfig(DoorRun& run);

// The level is compared as text; an empty level names no one, or every
// caller whose drop file gives no level would hold the right.
bool holdsNukeRight(const CallerInfo& caller, const BoardConfig& config);

}  // namespace wishlizt
