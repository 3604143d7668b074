// The sysop's log on Linux: syslog(3), or lines appended to a file the
// sysop named, and standard error whenever it is not the caller's line.
// Where no system log listens, its lines go to a file of the program's own
// in its monitor folder, kept to a size.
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
  // may be absent. `fallbackFolder` is the monitor folder (one name, in the
  // current folder) that holds `<ident>.log` when the system log cannot be
  // reached; empty: none.
  explicit LinuxLog(std::string_view ident, const LinuxLink* link = nullptr, LinuxConsole* console = nullptr,
                    std::string_view fallbackFolder = {});
  ~LinuxLog() override;
  LinuxLog(const LinuxLog&) = delete;
  LinuxLog& operator=(const LinuxLog&) = delete;

  // Lines go to `path`, a regular file in the folder it names now, or to
  // the system log while it cannot be written.
  void useFile(std::string_view path) override;
  void write(LogLevel level, std::string_view line) override;
  void writeRefusal(LogLevel level, std::string_view line, std::string_view shown) override;
  // The socket syslog(3) speaks to, for a stand-in; /dev/log by default.
  void useSystemLogPath(std::string_view path) { systemLogPath_ = path; }

  // The fallback file's size at which it is moved to `<name>.1`, and the
  // name of the file in the monitor folder.
  static constexpr long long kFallbackRotateBytes = 1 << 20;
  static std::string fallbackName(std::string_view ident) { return std::string(ident) + ".log"; }

 private:
  std::string record(const std::string& line) const;
  void toSystemLog(LogLevel level, const std::string& line);
  // The system log's line in the fallback file, when none listens.
  void toFallback(const std::string& line);
  void toStandardError(const std::string& line, bool tagged = true);

  std::string ident_;  // openlog(3) keeps the pointer: it lives as long as the log
  const LinuxLink* link_;
  LinuxConsole* console_;
  std::string file_;  // as the sysop named it
  std::string name_;  // its last part, opened in folder_
  int folder_ = -1;
  int folderError_ = 0;  // why folder_ could not be had
  bool opened_ = false;
  bool fileFailed_ = false;  // told once
  std::string systemLogPath_ = "/dev/log";
  std::string fallbackFolder_;
  int fallbackFd_ = -1;
  bool fallbackFailed_ = false;  // told once
  // A refusal before the caller is known: standard error is nobody's line.
  bool unguarded_ = false;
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
