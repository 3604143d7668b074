#include "board/board_files.h"

#include <algorithm>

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
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace wishlizt
