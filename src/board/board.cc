#include "board/board.h"

namespace wishlizt {

void runBoard(DoorRun& run) { throw DoorEnd{0}; (void)run; }
void waitForEnter(DoorRun&) {}
void endRun(DoorRun&) { throw DoorEnd{0}; }

}  // namespace wishlizt
