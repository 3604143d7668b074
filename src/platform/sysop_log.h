// Where the lines meant for the sysop go: the system log or a file of the
// sysop's choosing, and standard error when that is not the caller's line.
// Nothing written here ever reaches the caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace wishlizt {

enum class LogLevel : uint8_t { Error, Warning, Notice, Info };

class SysopLog {
 public:
  virtual ~SysopLog() = default;
  virtual void write(LogLevel level, std::string_view line) = 0;
  // Lines go to this file instead of the system log.
  virtual void useFile(std::string_view /*path*/) {}
};

}  // namespace wishlizt
