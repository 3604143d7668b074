// Where the lines meant for the sysop go: the system log or a file of the
// sysop's choosing, and standard error when that is not the caller's line.
// Nothing written here ever reaches the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wishlizt {

enum class LogLevel : uint8_t { Error, Warning, Notice, Info };

class SysopLog {
 public:
  virtual ~SysopLog() = default;
  virtual void write(LogLevel level, std::string_view line) = 0;
  // Lines go to this file instead of the system log.
  virtual void useFile(std::string_view /*path*/) {}
  // A start-up refused before the caller is known: nobody is on the line to
  // keep it from, so `shown` (when not empty, as it is) and then the line go
  // to standard error whatever that is, besides the log.
  virtual void writeRefusal(LogLevel level, std::string_view line, std::string_view /*shown*/) { write(level, line); }
};

// "board FOLDER, node N, caller NAME: what", the node and the caller left
// out when empty. The door runs in the board's folder, so that is the one
// it names. The caller's name is taken as callerText() does.
std::string sysopLine(std::string_view node, std::string_view caller, std::string_view what);

// A caller's code page 437 text (a name, a request) as it goes into a log
// line: UTF-8, so the sysop reads what the caller saw. Control bytes stay
// as they are, for the log to write as \xNN.
std::string callerText(std::string_view cp437);

// Whether a system logger takes messages on the Unix socket at `path`, as
// syslog(3) tries it (a datagram socket, else a stream): syslog(3) says
// nothing of one that is missing, and drops the line. `why` says why not.
bool systemLogListens(const std::string& path, std::string& why);
inline bool systemLogListens(const std::string& path) {
  std::string why;
  return systemLogListens(path, why);
}

}  // namespace wishlizt
