// Lines for the sysop, each naming the board folder, the node where known
// and the caller, so one line says what happened where.
#pragma once

#include <string_view>

#include "door/session.h"
#include "platform/sysop_log.h"

namespace wishlizt {

// The caller's name is put in as UTF-8; any other text of the caller's in
// `what` (a request, a row) is put there through callerText().
void sysopLog(Session& run, LogLevel level, std::string_view what);

}  // namespace wishlizt
