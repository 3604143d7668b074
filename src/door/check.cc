/*
 * Builds a list of findings about the drop file, the caller's link, the monitor folder and the
 * log, then prints it with a summary. runCheck puts the program's own findings first and appends
 * those of checkLibrary, whose checks share one CheckFindings vector and add to it in turn. A bad
 * drop file does not stop the monitor and log checks, but the caller and link are described only
 * once it has been read. The level of each finding decides the exit status, so choosing Warning or
 * Problem is more than wording.
 */
#include "door/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "door/dos_numbers.h"
#include "door/drop_file.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "run/text.h"

namespace wishlizt {

namespace {

void add(CheckFindings& out, CheckLevel level, std::string subject, std::string text) {
  out.push_back(CheckFinding{level, std::move(subject), std::move(text)});
}

std::string emulationName(std::string_view ansiFlag) {
  // The number is narrowed to 16 bits before the lookup, and a flag that comes back as Unknown
  // reads as plain text, just as Ascii does.
  switch (emulationOf(static_cast<int16_t>(parseNumber(ansiFlag)))) {
    case Emulation::Ansi: return "ANSI";
    case Emulation::Avatar: return "AVATAR";
    case Emulation::Ascii:
    case Emulation::Unknown: break;
  }
  return "plain text";
}

// Fields are code page 437 bytes, so each goes through shownText before it joins the UTF-8 line.
// Quotes make an empty or padded level, speed or port visible.
std::string callerFields(const CallerInfo& c) {
  std::string text = "name \"" + shownText(c.userName) + "\", level \"" + shownText(c.securityLevel) + "\", " +
                     shownText(trimRight(c.minutesLeft)) + " minutes left, " + emulationName(c.ansiFlag) +
                     ", speed \"" + shownText(c.baudText) + "\", port \"" + shownText(c.comPort) + "\"";
  if (!c.node.empty()) text += ", node " + shownText(c.node);
  return text;
}

// Which line start-up would take the caller on, as initDoor decides it.
void checkLink(CheckFindings& out, DropFileKind kind, const CallerInfo& c) {
  const auto port = static_cast<int16_t>(parseNumber(c.comPort));
  // Port 0 settles the matter before the DOOR32 fields are looked at, so a comm type or handle
  // given beside it has no effect.
  if (port == 0) {
    add(out, CheckLevel::Ok, "link", "local mode on the sysop's terminal (the drop file gives port 0)");
    return;
  }
  if (kind == DropFileKind::Door32) {
    const int32_t type = parseNumber(c.commType);
    const int32_t handle = parseNumber(c.commHandle);
    const std::string descriptor = "the board's descriptor " + std::to_string(handle);
    // Handles 0 and -1 mean the standard streams whatever the type: type 2 with handle 0 is
    // reported as the streams, while type 2 with handle 5 is a telnet socket on descriptor 5.
    if (type == 0 || handle == 0 || handle == -1) {
      add(out, CheckLevel::Ok, "link", "the standard streams (DOOR32.SYS comm type " + std::to_string(type) + ")");
    } else if (type == 1) {
      add(out, CheckLevel::Ok, "link", "a serial line on " + descriptor);
    } else if (type == 2) {
      add(out, CheckLevel::Ok, "link", "a telnet socket on " + descriptor);
    } else {
      add(out, CheckLevel::Warning, "link",
          "comm type " + std::to_string(type) +
              " is neither serial nor telnet; the caller is looked for on the standard streams");
    }
    return;
  }
  const std::string device = comPortDevice(port);
  // A port without a device is a warning, not a problem, because it matters only for a start with
  // the standard streams closed.
  if (device.empty()) {
    add(out, CheckLevel::Warning, "link",
        "the standard streams as the board hands them over; port " + std::to_string(port) +
            " names no serial device for a start with them closed");
    return;
  }
  add(out, CheckLevel::Ok, "link",
      "the standard streams as the board hands them over; with them closed, serial port COM" + std::to_string(port) +
          " (" + device + ")");
}

void checkDropFile(CheckFindings& out, const std::string& commandLine) {
  const std::string name = dropFileNameOf(commandLine);
  // No name means local mode, so there is neither a caller nor a link to describe and no finding
  // is added.
  if (name.empty()) return;
  const std::string& shownName = name;
  if (!isFile(name)) {
    add(out, CheckLevel::Problem, "drop file", shownName + ": no such file");
    return;
  }
  const DropFileKind kind = dropFileKindOf(dropFilePathOf(commandLine));
  if (kind == DropFileKind::None) {
    add(out, CheckLevel::Problem, "drop file",
        shownName + ": its name is none of the kinds this door reads (see --help)");
    return;
  }
  CallerInfo caller;
  // A failure to read or parse becomes a finding instead of leaving the function, so the later
  // checks still run. The return in the handler keeps an empty caller from being described.
  try {
    caller = readDropFileBytes(kind, readWholeFile(name));
  } catch (const std::runtime_error& e) {
    add(out, CheckLevel::Problem, "drop file", e.what());
    return;
  }
  caller.userName = properName(caller.userName);
  add(out, CheckLevel::Ok, "drop file", shownName + " read as " + std::string(dropFileFormat(kind).name));
  add(out, CheckLevel::Ok, "caller", callerFields(caller));
  checkLink(out, kind, caller);
}

void checkMonitor(CheckFindings& out, const CheckRequest& request) {
  const std::string shown = request.monitorFolder + "/";
  switch (request.monitor) {
    case MonitorFolderState::NoMonitor: return;
    case MonitorFolderState::Absent: {
      struct stat board{};
      // The folder would be made in the current directory, so write access to that directory
      // decides. stat must succeed first, since writableHere may read the mode it fills in.
      if (::stat(".", &board) == 0 && writableHere(AT_FDCWD, ".", board)) {
        add(out, CheckLevel::Ok, "monitor", shown + " is not there yet; the first headless run makes it, mode 0700");
      } else {
        add(out, CheckLevel::Problem, "monitor",
            shown + " is not there and this user cannot make it; the sysop cannot watch this node");
      }
      return;
    }
    case MonitorFolderState::Refused:
      add(out, CheckLevel::Problem, "monitor", request.monitorWhy + "; the sysop cannot watch this node");
      return;
    case MonitorFolderState::Usable: break;
  }
  struct stat st{};
  // Mode and owner are an extra: when stat fails they are left out and the finding stays Ok.
  const std::string seen = ::stat(request.monitorFolder.c_str(), &st) == 0 ? " " + modeAndOwner(st) : "";
  add(out, CheckLevel::Ok, "monitor", shown + seen + ": the sysop can watch this node");
}

void checkLog(CheckFindings& out, const CheckRequest& request) {
  if (!request.logFile.empty()) {
    const std::string& shown = request.logFile;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link fails the S_ISREG test below even when it
    // points to a regular file.
    if (::lstat(request.logFile.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        add(out, CheckLevel::Warning, "log", shown + " is not a regular file; the lines are lost");
      } else if (!writableHere(AT_FDCWD, request.logFile, st)) {
        add(out, CheckLevel::Warning, "log", shown + " is not writable as this user; the lines are lost");
      } else {
        add(out, CheckLevel::Ok, "log", "the lines go to " + shown);
      }
      return;
    }
    const size_t slash = request.logFile.rfind('/');
    // The slash is kept, so "/door.log" gives "/" rather than an empty path and "logs/door.log"
    // gives "logs/". A bare name is checked against the current directory.
    const std::string folder = slash == std::string::npos ? "." : request.logFile.substr(0, slash + 1);
    struct stat dir{};
    if (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && writableHere(AT_FDCWD, folder, dir)) {
      add(out, CheckLevel::Ok, "log", "the lines go to " + shown + ", made at the first line");
    } else {
      add(out, CheckLevel::Warning, "log", shown + " cannot be made as this user; the lines are lost");
    }
    return;
  }
  std::string why;
  if (systemLogListens(request.systemLog, why)) {
    add(out, CheckLevel::Ok, "log", "the system log (" + request.systemLog + ")");
    return;
  }
  // This stays a warning because the lines still have somewhere to go: the fallback log, or
  // standard error when none is set.
  add(out, CheckLevel::Warning, "log",
      "no system log listens at " + request.systemLog + " (" + why + "); the lines go to " +
          (request.fallbackLog.empty() ? std::string("standard error alone") : request.fallbackLog));
}

std::string counted(size_t n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

const char* levelWord(CheckLevel level) {
  switch (level) {
    case CheckLevel::Warning: return "warning";
    case CheckLevel::Problem: return "problem";
    case CheckLevel::Ok: break;
  }
  return "ok";
}

// A finding is one line on the sysop's terminal, whatever a name held.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and turn every UTF-8 letter into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

bool readableHere(int dirFd, const std::string& name) {
  // AT_EACCESS tests the effective user and group, which are what opening a file goes by; without
  // it faccessat would test the real ones.
  return ::faccessat(dirFd, name.c_str(), R_OK, AT_EACCESS) == 0;
}

bool writableHere(int dirFd, const std::string& name, const struct stat& st) {
  // Mode 0444 masked with 0222 gives 0, so root is told no; 0644 leaves 0200, so root is told yes.
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  return ::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string modeAndOwner(const struct stat& st) {
  char mode[8];
  // The mask leaves at most four octal digits, so the text and its terminating zero fit in the
  // eight bytes.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string("mode ") + mode + ", owner " + userNameOf(st.st_uid) + ", group " + groupNameOf(st.st_gid);
}

std::string shownText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) appendCp437AsUtf8(static_cast<uint8_t>(c), out);
  return out;
}

CheckFindings checkLibrary(const CheckRequest& request) {
  CheckFindings out;
  checkDropFile(out, request.commandLine);
  checkMonitor(out, request);
  checkLog(out, request);
  return out;
}

std::string formatFinding(const CheckFinding& finding) {
  return oneLine(std::string(levelWord(finding.level)) + ": " + finding.subject + ": " + finding.text);
}

int checkStatus(const CheckFindings& findings) {
  for (const CheckFinding& f : findings) {
    // Warnings pass, so a list holding nothing worse still gives 0.
    if (f.level == CheckLevel::Problem) return 1;
  }
  return 0;
}

int runCheck(const CheckRequest& request, CheckFindings (*programCheck)(), std::FILE* out) {
  CheckFindings findings;
  if (programCheck != nullptr) findings = programCheck();
  // The temporary list lives until the loop ends, so its findings can be moved from rather than
  // copied.
  for (CheckFinding& f : checkLibrary(request)) findings.push_back(std::move(f));
  size_t problems = 0, warnings = 0;
  for (const CheckFinding& f : findings) {
    problems += f.level == CheckLevel::Problem ? 1 : 0;
    warnings += f.level == CheckLevel::Warning ? 1 : 0;
    const std::string line = formatFinding(f) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  const std::string counts = counted(problems, "problem") + ", " + counted(warnings, "warning");
  // The summary is printed but not added to findings, so it is not counted itself. Two warnings
  // and no problem give "ok: summary: the door would run; 0 problems, 2 warnings" and status 0.
  // The verdict and checkStatus both turn on whether a problem exists, so change them together.
  const std::string summary =
      formatFinding(problems == 0 ? CheckFinding{CheckLevel::Ok, "summary", "the door would run; " + counts}
                                  : CheckFinding{CheckLevel::Problem, "summary", "the door would not run; " + counts});
  std::fprintf(out, "%s\n", summary.c_str());
  std::fflush(out);
  return checkStatus(findings);
}

}  // namespace wishlizt
