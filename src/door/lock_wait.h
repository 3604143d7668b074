// The wait for a shared file's lock (platform/line_file.h) during a call.
#pragma once

#include "door/session.h"
#include "platform/line_file.h"

namespace wishlizt {

// The caller waits for the lock as at any idle moment: what was sent is on
// the line, and the guards, the clock, the sysop's keys and the monitor act,
// so a lock held elsewhere cannot hold the call. A wait of more than 5
// seconds is the sysop's to know about, once.
LockWait lockWait(Session& run);

}  // namespace wishlizt
