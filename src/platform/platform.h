// The three services a door run stands on.
#pragma once

#include "platform/local_console.h"
#include "platform/low_level.h"
#include "platform/serial_link.h"

namespace wishlizt {

struct Platform {
  SerialLink* link = nullptr;
  LocalConsole* console = nullptr;
  LowLevelServices* services = nullptr;
};

}  // namespace wishlizt
