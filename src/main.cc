/*
 * Builds the Linux platform, which outlives the door's run, and returns doorStart's result as exit
 * status.
 */
#include <string>
#include <vector>

#include "board/board.h"
#include "door/startup.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  wishlizt::LinuxPlatform platform;
  return wishlizt::doorStart(platform.platform(), args, wishlizt::boardProgram());
}
