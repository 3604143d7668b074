/*
 * Finds the board's files in the current folder whatever the case of their names, and ends the run
 * when a needed one is absent.
 */
#include "board/board_files.h"

#include <algorithm>

#include "board/board.h"
#include "door/log.h"
#include "platform/files.h"

namespace wishlizt {

std::optional<std::string> findBoardFile(std::string_view name) {
  const std::string exact(name);
  if (isFile(exact)) return exact;
  std::vector<std::string> matches;
  for (const std::string& entry : folderEntries(".")) {
    if (sameIgnoringCase(entry, name) && isFile(entry)) matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  // With INFO.ans and info.ans both present, INFO.ans sorts first, so the choice does not depend
  // on the order of the folder's entries.
  return *std::min_element(matches.begin(), matches.end());
}

std::string boardFileOrEnd(Session& run, std::string_view name, std::string_view message) {
  std::optional<std::string> found = findBoardFile(name);
  if (!found) {
    sysopLog(run, LogLevel::Error,
             std::string(name) + " is missing: no file of that name, in any case, in the board folder");
    reportMissingAndEnd(run, message);
  }
  return *std::move(found);
}

}  // namespace wishlizt
