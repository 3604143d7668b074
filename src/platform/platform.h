// The three services a door run stands on.
#pragma once

#include "platform/local_console.h"
#include "platform/low_level.h"
#include "platform/serial_link.h"
#include "platform/sysop_log.h"

namespace wishlizt {

struct Platform {
  SerialLink* link = nullptr;
  LocalConsole* console = nullptr;
  LowLevelServices* services = nullptr;
  SysopLog* log = nullptr;  // none: the lines are dropped
};

}  // namespace wishlizt
