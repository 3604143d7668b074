/*
 * Puts node and caller into the sysop's line, doing nothing without a log.
 */
#include "door/log.h"

namespace wishlizt {

void sysopLog(Session& run, LogLevel level, std::string_view what) {
  if (run.term.platform.log == nullptr) return;
  run.term.platform.log->write(level, sysopLine(nodeName(run), run.caller.userName, what));
}

}  // namespace wishlizt
