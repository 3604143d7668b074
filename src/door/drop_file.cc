#include "door/drop_file.h"

namespace wishlizt {

void readDropFile(DoorRun&) {}
DropFileKind dropFileKindOf(std::string_view) { return -1; }
Text dropFilePathOf(std::string_view commandLine) { return Text(commandLine); }
bool fileExists(const std::string&) { return false; }
Text properName(std::string_view text) { return Text(text); }

}  // namespace wishlizt
