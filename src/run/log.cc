#include "run/log.h"

namespace wishlizt {

void sysopLog(DoorRun& run, LogLevel level, std::string_view what) {
  if (run.platform.log == nullptr) return;
  const std::string& node = run.caller.node.empty() ? run.options.node : run.caller.node;
  run.platform.log->write(level, sysopLine(node, run.caller.userName, what));
}

}  // namespace wishlizt
