// What the sysop chose on the command line, in front of the drop file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wishlizt {

// The caller's character set. Code page 437 is what the screens and REQ.DAT
// hold; UTF-8 is translated at the link; Auto asks the caller's terminal.
enum class Charset : uint8_t { Cp437, Utf8, Auto };

struct CommandOptions {
  Charset charset = Charset::Cp437;
  std::optional<std::string> unknownCharset;  // a value that named no set, taken as CP437
  std::string logFile;                        // empty: the system log
  std::string node;                           // shown when the drop file names none
  bool sysopShell = false;                    // the shell key works for a drop-file run too
};

}  // namespace wishlizt
