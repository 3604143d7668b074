/*
 * Adds the run's node and caller to a message before the platform's log gets it.
 */
#include "run/log.h"

namespace wishlizt {

void sysopLog(DoorRun& run, LogLevel level, std::string_view what) {
  if (run.platform.log == nullptr) return;
  run.platform.log->write(level, sysopLine(nodeName(run), run.caller.userName, what));
}

}  // namespace wishlizt
