// The services a door run stands on.
#pragma once

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/local_console.h"
#include "platform/serial_link.h"
#include "platform/sysop_log.h"

namespace wishlizt {

struct Platform {
  SerialLink* link = nullptr;
  LocalConsole* console = nullptr;
  Clock* clock = nullptr;
  Host* host = nullptr;
  SysopLog* log = nullptr;  // none: the lines are dropped
};

}  // namespace wishlizt
