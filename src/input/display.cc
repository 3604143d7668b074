#include "input/display.h"

namespace wishlizt {

void showFile(DoorRun&, std::string_view) {}
void reportMissingFile(DoorRun&) {}

}  // namespace wishlizt
