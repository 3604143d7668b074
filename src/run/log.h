// Lines for the sysop, each naming the board folder, the node where known
// and the caller, so one line says what happened where.
#pragma once

#include <string_view>

#include "run/run.h"

namespace wishlizt {

void sysopLog(DoorRun& run, LogLevel level, std::string_view what);

}  // namespace wishlizt
