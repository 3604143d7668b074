// Who the caller is, read from the drop file the board wrote.
#pragma once

#include <string>
#include <string_view>

#include "run/run.h"

namespace wishlizt {

// Fills run.caller, run.dropFilePath and run.dropFileKind from
// run.commandLine. On an unknown or missing file it writes the error line on
// the local screen and ends the run with status 0; a file that ends early
// ends it with status 1. Either way the sysop's log says why.
void readDropFile(DoorRun& run);

// The kind the upper-cased path names, -1 for none.
DropFileKind dropFileKindOf(std::string_view upperPath);
// The command line as the kind tests see it.
Text dropFilePathOf(std::string_view commandLine);
// The drop file's name as the board gave it, for opening and for the sysop.
Text dropFileNameOf(std::string_view commandLine);

}  // namespace wishlizt
