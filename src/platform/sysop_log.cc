/*
 * Builds the prefix that tells the sysop which board folder, node and caller a line concerns.
 */
#include "platform/sysop_log.h"

#include <filesystem>

namespace wishlizt {

std::string sysopLine(std::string_view node, std::string_view caller, std::string_view what) {
  std::error_code ec;
  // With ec a failed lookup does not throw, so the line is still built.
  const std::filesystem::path here = std::filesystem::current_path(ec);
  std::string line = "board " + (ec ? std::string("(folder unknown)") : here.string());
  if (!node.empty()) line += ", node " + std::string(node);
  if (!caller.empty()) line += ", caller " + std::string(caller);
  line += ": ";
  line += what;
  return line;
}

}  // namespace wishlizt
