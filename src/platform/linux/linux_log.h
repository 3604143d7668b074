// The sysop's log on Linux: syslog(3), or lines appended to a file the
// sysop named, and standard error whenever it is not the caller's line.
#pragma once

#include <string>
#include <string_view>

#include "platform/sysop_log.h"

namespace wishlizt {

class LinuxLog : public SysopLog {
 public:
  void useFile(std::string_view path) override { file_ = path; }
  void write(LogLevel level, std::string_view line) override;
  // Descriptors that carry the caller besides 0 and 1 (an adopted handle).
  void addCallerDescriptor(int fd) { callerFd_ = fd; }

 private:
  std::string file_;
  int callerFd_ = -1;
  bool opened_ = false;
};

// True when standard error is the same open file or terminal as the
// caller's descriptors, so a line written there would reach the caller.
bool standardErrorIsCallers(int extraFd);

}  // namespace wishlizt
