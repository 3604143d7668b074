// The door's command line: options in front, then the drop file.
#pragma once

#include <string>
#include <vector>

#include "door/command_options.h"

namespace wishlizt {

struct CommandLine {
  enum class Action : uint8_t { Run, Help, Version, Error, Check };
  Action action = Action::Run;
  CommandOptions options;
  std::vector<std::string> rest;  // what the drop-file path is formed from
  std::string error;              // for Action::Error, the line for standard error
};

// Options are taken only at the front, and "--" ends them; everything from
// the first other argument on is the drop file's command line as before.
CommandLine parseCommandLine(const std::vector<std::string>& args);
Charset charsetNamed(std::string_view value, bool& known);
// `description` opens the text's first paragraph, which is wrapped to fit
// the usual terminal.
std::string usageText(std::string_view program, std::string_view description);

}  // namespace wishlizt
