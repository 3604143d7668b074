// The caller's character set, settled at start-up once the link is up.
#pragma once

#include "door/session.h"

namespace wishlizt {

// As the command line chose it; `auto` asks a remote ANSI caller's terminal
// before anything else goes out.
void startCallerCharset(Session& run);

// Whether the terminal on the link moved one column for a two-byte UTF-8
// character; what else the caller sent meanwhile is held for the door.
bool terminalTakesUtf8(Session& run);

}  // namespace wishlizt
