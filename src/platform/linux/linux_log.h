// The sysop's log on Linux: syslog(3), or lines appended to a file the
// sysop named, and standard error whenever it is not the caller's line.
#pragma once

#include <string>
#include <string_view>

#include "platform/sysop_log.h"

namespace wishlizt {

class LinuxLink;
class LinuxConsole;

class LinuxLog : public SysopLog {
 public:
  // `ident` tags every line: the system log's ident, and the prefix of the
  // file's and standard error's copies. The link tells which descriptor a
  // DOOR32.SYS handed over; while the console draws the sysop's screen, the
  // copy for standard error waits until the terminal is given back. Either
  // may be absent.
  explicit LinuxLog(std::string_view ident, const LinuxLink* link = nullptr, LinuxConsole* console = nullptr);
  ~LinuxLog() override;
  LinuxLog(const LinuxLog&) = delete;
  LinuxLog& operator=(const LinuxLog&) = delete;

  // Lines go to `path`, a regular file in the folder it names now, or to
  // the system log while it cannot be written.
  void useFile(std::string_view path) override;
  void write(LogLevel level, std::string_view line) override;

 private:
  // One record appended to the file; false with `why` when it was not.
  bool toFile(const std::string& record, std::string& why);
  void toSystemLog(LogLevel level, const std::string& line);
  void toStandardError(const std::string& line);

  std::string ident_;  // openlog(3) keeps the pointer: it lives as long as the log
  const LinuxLink* link_;
  LinuxConsole* console_;
  std::string file_;  // as the sysop named it
  std::string name_;  // its last part, opened in folder_
  int folder_ = -1;
  int folderError_ = 0;  // why folder_ could not be had
  bool opened_ = false;
  bool fileFailed_ = false;  // told once
  // Descriptor 2 was closed when the door started: whatever holds that
  // number later (REQ.DAT's temporary) is not ours to write to.
  bool stderrOpen_;
};

// Whether two descriptors are the same open file, or two opens of one terminal.
bool sameOpenFile(int a, int b);
// True when standard error is the same open file or terminal as the
// caller's descriptors (0, 1 and extraFd when not -1), so a line written
// there would reach the caller.
bool standardErrorIsCallers(int extraFd);
// Control bytes as \xNN, so that no text in a line (a caller's name or
// request) can start a line of its own or drive the sysop's terminal: C0,
// DEL and C1, the last as a stray byte or as a UTF-8 character. Other
// UTF-8 and other bytes stay as they are.
std::string printableLine(std::string_view line);

}  // namespace wishlizt
