/*
 * Reads the nuke level from WISH.CFG and checks callers against it: loadBoardConfig finds and
 * reads the file, parseBoardConfig cuts out the item.
 */
#include "platform/files.h"
#include "board/config.h"

#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/board_files.h"

namespace wishlizt {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

Text firstItem(std::string_view line) {
  if (line.front() == '"') {
    line.remove_prefix(1);
    // Without a closing quote, find gives npos and the rest of the line is taken.
    return Text(line.substr(0, line.find('"')));
  }
  line = line.substr(0, line.find(','));
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return Text(line);
}

}  // namespace

BoardConfig parseBoardConfig(std::string_view bytes, std::string_view fileName) {
  for (std::string_view line : splitLines(bytes)) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    // The first line that is not blank decides: a lone comma gives an empty item, not a failure,
    // and holdsNukeRight then refuses everyone.
    if (!line.empty()) return BoardConfig{firstItem(line)};
  }
  throw std::runtime_error(std::string(fileName) + " is empty");
}

BoardConfig loadBoardConfig(DoorRun& run) {
  const std::string name = boardFileOrEnd(run, "WISH.CFG", "WISH.CFG is missing!");
  return parseBoardConfig(readWholeFile(name), name);
}

bool holdsNukeRight(const CallerInfo& caller, const BoardConfig& config) {
  return !config.nukeLevel.empty() && caller.securityLevel == config.nukeLevel;
}

}  // namespace wishlizt
