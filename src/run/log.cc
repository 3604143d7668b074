#include "run/log.h"

#include <filesystem>
#include <string>

namespace wishlizt {

namespace {

// The door runs in the board's folder; that is how the sysop tells boards apart.
std::string currentFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string("?") : here.string();
}

}  // namespace

void sysopLog(DoorRun& run, LogLevel level, std::string_view what) {
  if (run.platform.log == nullptr) return;
  std::string line = "board " + currentFolder();
  const std::string& node = run.caller.node.empty() ? run.options.node : run.caller.node;
  if (!node.empty()) line += ", node " + node;
  if (!run.caller.userName.empty()) line += ", caller " + run.caller.userName;
  line += ": ";
  line += what;
  run.platform.log->write(level, line);
}

}  // namespace wishlizt
