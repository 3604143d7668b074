/*
 * Starts the door: the program's identity sets up the platform, and what doorStart returns becomes
 * the exit status.
 */
#include <string>
#include <vector>

#include "door/startup.h"
#include "lastword/lastword.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const wishlizt::DoorProgram program = lastword::program();
  wishlizt::LinuxPlatform platform(program.identity);
  return wishlizt::doorStart(platform.platform(), args, program);
}
