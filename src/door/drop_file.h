// Who the caller is, read from the drop file the board wrote.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"

namespace wishlizt {

// Fills run.caller, run.dropFilePath and run.dropFileKind from
// run.commandLine. On an unknown or missing file it writes the error line on
// the local screen and ends the run with status 0; a file that ends early
// ends it with status 1. Either way the sysop's log says why, and standard
// error hears it too.
void readDropFile(Session& run);

// Ends a start-up that found no caller to serve: the drop file could not be
// had, or the streams carry nobody. `what` goes to the sysop's log, and it
// (after `shown`, when given) to standard error whatever that is, since no
// caller is on the line yet.
[[noreturn]] void refuseBeforeCaller(Session& run, std::string_view what, int status, std::string_view shown = {});

// One row a drop-file kind: everything that tells, names and reads it.
struct DropFileFormat {
  DropFileKind kind;
  std::string_view name;         // in the sysop's log
  std::string_view namePattern;  // in the help text
  std::string_view sampleName;   // a name a board writes it under
  bool (*named)(std::string_view upperPath);
  size_t linesNeeded;  // 0: read by byte position
  CallerInfo (*read)(const std::vector<Text>& lines, std::string_view bytes);
};

// Every kind, in kind order.
std::span<const DropFileFormat> dropFileFormats();
// The row of a kind other than None.
const DropFileFormat& dropFileFormat(DropFileKind kind);

// The caller as a file of that kind gives it, the name not yet put right;
// throws std::runtime_error naming the kind when the file is too short.
CallerInfo readDropFileBytes(DropFileKind kind, std::string_view bytes);

// The kind the upper-cased path names, -1 for none.
DropFileKind dropFileKindOf(std::string_view upperPath);
// The command line as the kind tests see it.
Text dropFilePathOf(std::string_view commandLine);
// The drop file's name as the board gave it, for opening and for the sysop.
Text dropFileNameOf(std::string_view commandLine);

}  // namespace wishlizt
