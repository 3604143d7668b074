// Runs a built program (no shell between) and captures what it prints, for
// the tests of the command-line tools.
#pragma once

#include <string>
#include <vector>

namespace wishlizt::testing {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args);

}  // namespace wishlizt::testing
