// Screen files sent to the caller in small pieces, with pause and stop keys.
#pragma once

#include <string_view>

#include "run/run.h"

namespace wishlizt {

void showFile(DoorRun& run, std::string_view name);
void reportMissingFile(DoorRun& run);

}  // namespace wishlizt
