// `--check`: what a door run would find in the current folder, told to the
// sysop one line a finding, with nothing touched, written or locked.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_console.h"
#include "platform/sysop_log.h"

namespace wishlizt {

// A warning leaves the door running; a problem means it would not run, or
// not as the sysop meant (no add kept, no monitor).
enum class CheckLevel : uint8_t { Ok, Warning, Problem };

struct CheckFinding {
  CheckLevel level = CheckLevel::Ok;
  std::string subject;  // a file's name, or "drop file", "link", "monitor", "log"
  std::string text;
};
using CheckFindings = std::vector<CheckFinding>;

// What the library looks at, as plain values.
struct CheckRequest {
  std::string commandLine;    // what the drop file's name is read from; empty: local mode
  std::string logFile;        // --log, empty for the system log
  std::string monitorFolder;  // the program's, beside its files, for the findings
  MonitorFolderState monitor = MonitorFolderState::NoMonitor;
  std::string monitorWhy;  // what a refused one is refused for
  std::string systemLog = "/dev/log";
  std::string fallbackLog;  // where the lines go when no system log listens
};

// The drop file, the link, the monitor folder as the platform found it,
// and the log.
CheckFindings checkLibrary(const CheckRequest& request);

// "ok: REQ.DAT: found", "warning: ...", "problem: ..." with no control
// byte in it, whatever a file name held.
std::string formatFinding(const CheckFinding& finding);
// 0 when no finding is a problem, 1 otherwise.
int checkStatus(const CheckFindings& findings);
// The program's findings, then the library's, each on its line, and the
// summary last; returns checkStatus.
int runCheck(const CheckRequest& request, CheckFindings (*programCheck)(), std::FILE* out);

// As this user: the access bits for anyone else, and for root, who passes
// every check, the mode bits, so a file with no write bit for anyone (a
// frozen board) is not writable even for root. `dirFd` and `name` as for
// faccessat.
bool readableHere(int dirFd, const std::string& name);
bool writableHere(int dirFd, const std::string& name, const struct stat& st);
// "mode 0660, owner bbs, group bbs".
std::string modeAndOwner(const struct stat& st);
// A user's name, or "uid N" when the system knows none.
std::string userName(uid_t uid);
// Bytes of code page 437, a caller's field, as UTF-8 the sysop's terminal
// shows as text.
std::string shownText(std::string_view cp437);

}  // namespace wishlizt
