/*
 * Builds the platform from the board program's identity, runs the door on it, and returns its
 * result as exit status.
 */
#include <string>
#include <vector>

#include "board/board.h"
#include "door/startup.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const wishlizt::DoorProgram program = wishlizt::boardProgram();
  wishlizt::LinuxPlatform platform(program.identity);
  return wishlizt::doorStart(platform.platform(), args, program);
}
