/*
 * Pins down, word for word, most of what the set-up check tells the sysop about the drop file, its
 * caller, the link, the monitor folder and the log. The tests build a CheckRequest inside a
 * scratch WorkFolder, let checkLibrary or runCheck judge it, and compare the formatted findings
 * and the exit status. File names are relative, so the folder has to exist before anything is
 * written or checked. The request carries what the check is to look at, which lets a test set a
 * monitor state or a log name without touching the machine's own.
 */
#include "door/check.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "e2e/harness.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::WorkFolder;

// The library's findings in a folder with no monitor folder and no log to
// ask about, unless the request names them.
CheckFindings libraryFindings(const std::string& commandLine) {
  CheckRequest request;
  request.commandLine = commandLine;
  // No such name exists in the scratch folder, so the log finding is the same on every machine. It
  // is only a warning and leaves the status at 0.
  request.systemLog = "no-such-log";
  return checkLibrary(request);
}

// The one finding on `subject`, formatted; empty when there is none.
std::string findingOn(const CheckFindings& findings, std::string_view subject) {
  std::string out;
  for (const CheckFinding& f : findings) {
    // Two findings on one subject come out as two lines, so an unexpected second one fails the
    // comparison instead of hiding behind the first.
    if (f.subject == subject) out += (out.empty() ? "" : "\n") + formatFinding(f);
  }
  return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  // Only the first match changes, and text without a match comes back as it was.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Check, TheDropFileItsCallerAndTheLink) {
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    int status;
    // An empty string means that no finding on that subject may appear: a drop file that cannot be
    // read yields neither a caller nor a link.
    std::string dropFile, caller, link;
  };
  // The DOOR32.SYS rows show how values travel: comm type 2, handle 7, 30 minutes and node 3 come
  // back as a telnet socket on descriptor 7, 30 minutes left, node 3. An unknown comm type is a
  // warning, so its status stays 0, while an unreadable drop file is a problem and gives 1.
  const Case cases[] = {
      {"DOOR.SYS on COM1", "DOOR.SYS", e2e::doorSys("jane doe", 45, "255"), 0,
       "ok: drop file: DOOR.SYS read as DOOR.SYS",
       "ok: caller: name \"Jane Doe\", level \"255\", 45 minutes left, ANSI, speed \"2400 Baud\", port \"1\", node 1",
       "ok: link: the standard streams as the board hands them over; with them closed, serial port COM1 "
       "(/dev/ttyS0)"},
      {"DOOR.SYS for port 0", "door.sys", replaced(e2e::doorSys("jane doe"), "COM1:", "COM0:"), 0,
       "ok: drop file: door.sys read as DOOR.SYS",
       "ok: caller: name \"Jane Doe\", level \"10\", 20 minutes left, ANSI, speed \"2400 Baud\", port \"0\", node 1",
       "ok: link: local mode on the sysop's terminal (the drop file gives port 0)"},
      {"DOOR32.SYS on a telnet socket", "DOOR32.SYS", e2e::door32Sys(2, 7, "JANE DOE", 30, 3), 0,
       "ok: drop file: DOOR32.SYS read as DOOR32.SYS",
       "ok: caller: name \"Jane Doe\", level \"10\", 30 minutes left, ANSI, speed \"38400 Baud\", port \"1\", node 3",
       "ok: link: a telnet socket on the board's descriptor 7"},
      {"DOOR32.SYS on the standard streams", "DOOR32.SYS", e2e::door32Sys(0, 0), 0,
       "ok: drop file: DOOR32.SYS read as DOOR32.SYS",
       "ok: caller: name \"Jane Doe\", level \"10\", 20 minutes left, ANSI, speed \"38400 Baud\", port \"1\", node 1",
       "ok: link: the standard streams (DOOR32.SYS comm type 0)"},
      {"DOOR32.SYS of an unknown comm type", "DOOR32.SYS", e2e::door32Sys(5, 7), 0,
       "ok: drop file: DOOR32.SYS read as DOOR32.SYS",
       "ok: caller: name \"Jane Doe\", level \"10\", 20 minutes left, ANSI, speed \"38400 Baud\", port \"1\", node 1",
       "warning: link: comm type 5 is neither serial nor telnet; the caller is looked for on the standard streams"},
      {"a short DOOR.SYS", "DOOR.SYS", "COM1:\r\n2400\r\n", 1,
       "problem: drop file: DOOR.SYS ends at line 2 and 20 lines are needed", "", ""},
      {"no kind this door reads", "CALLER.TXT", e2e::doorSys("jane doe"), 1,
       "problem: drop file: CALLER.TXT: its name is none of the kinds this door reads (see --help)", "", ""},
  };
  for (const Case& c : cases) {
    WorkFolder folder;
    WorkFolder::write(c.name, c.bytes);
    const CheckFindings findings = libraryFindings(c.name);
    EXPECT_EQ(checkStatus(findings), c.status) << c.what;
    EXPECT_EQ(findingOn(findings, "drop file"), c.dropFile) << c.what;
    EXPECT_EQ(findingOn(findings, "caller"), c.caller) << c.what;
    EXPECT_EQ(findingOn(findings, "link"), c.link) << c.what;
  }
  // A new, empty folder, so that DOOR.SYS is named on the command line but is not there.
  WorkFolder folder;
  const CheckFindings missing = libraryFindings("DOOR.SYS");
  EXPECT_EQ(checkStatus(missing), 1);
  EXPECT_EQ(findingOn(missing, "drop file"), "problem: drop file: DOOR.SYS: no such file");
  // Local mode: no drop file, nothing to say of one.
  EXPECT_EQ(findingOn(libraryFindings(""), "drop file"), "");
}

// A caller's name goes to the sysop's terminal as text: no byte of it can
// be a control sequence there.
TEST(Check, TheCallersFieldsReachTheTerminalAsText) {
  WorkFolder folder;
  // The name holds a terminal title sequence (ESC ] up to BEL), then two code page 437 bytes, 0x82
  // and 0xC9.
  WorkFolder::write("DOOR.SYS", e2e::doorSys("JANE\x1b]0;owned\x07 \x82\xc9"));
  const std::string caller = findingOn(libraryFindings("DOOR.SYS"), "caller");
  EXPECT_EQ(caller.find('\x1b'), std::string::npos) << caller;
  EXPECT_EQ(caller.find('\x07'), std::string::npos) << caller;
  // Those two bytes arrive as é and ╔ in UTF-8: high characters are translated, not dropped.
  EXPECT_NE(caller.find("\u00e9\u2554"), std::string::npos) << caller;
  // formatFinding itself puts a question mark for each control character, in the subject as well
  // as the text, so a finding stays on one line.
  EXPECT_EQ(formatFinding({CheckLevel::Warning, "a\nb", "c\rd\x1b"}), "warning: a?b: c?d?");
}

// The platform says what it found; the check says what it means.
TEST(Check, TheMonitorFolder) {
  struct Case {
    const char* what;
    MonitorFolderState state;
    // Mode of the current folder during the check; 0555 forbids making a folder in it.
    int boardMode;
    std::string finding;
  };
  const Case cases[] = {
      {"none offered", MonitorFolderState::NoMonitor, 0755, ""},
      {"not there yet", MonitorFolderState::Absent, 0755,
       "ok: monitor: .wishlizt/ is not there yet; the first headless run makes it, mode 0700"},
      {"not there, and a frozen board", MonitorFolderState::Absent, 0555,
       "problem: monitor: .wishlizt/ is not there and this user cannot make it; the sysop cannot watch this node"},
      {"refused", MonitorFolderState::Refused, 0755,
       "problem: monitor: ./.wishlizt may be written by other users; the sysop cannot watch this node"},
  };
  for (const Case& c : cases) {
    WorkFolder folder;
    ::chmod(".", static_cast<mode_t>(c.boardMode));
    CheckRequest request;
    request.monitorFolder = ".wishlizt";
    request.monitor = c.state;
    // Set for every row, but only the refused row may quote it.
    request.monitorWhy = "./.wishlizt may be written by other users";
    request.systemLog = "no-such-log";
    const CheckFindings findings = checkLibrary(request);
    EXPECT_EQ(findingOn(findings, "monitor"), c.finding) << c.what;
    // The expected status follows from the finding's first word: "problem" gives 1, while "ok" or
    // no finding gives 0, as the log warning does not count.
    EXPECT_EQ(checkStatus(findings), c.finding.rfind("problem", 0) == 0 ? 1 : 0) << c.what;
    ::chmod(".", 0700);
    // The check only reports: even where it says a run would make the folder, nothing has been
    // created.
    EXPECT_EQ(WorkFolder::names(), std::vector<std::string>{}) << c.what;
  }
  WorkFolder folder;
  // The usable case needs a real folder, because its finding quotes the mode and owner.
  std::filesystem::create_directory(".wishlizt");
  ::chmod(".wishlizt", 0700);
  CheckRequest request;
  request.monitorFolder = ".wishlizt";
  request.monitor = MonitorFolderState::Usable;
  const std::string usable = findingOn(checkLibrary(request), "monitor");
  // The owner depends on who runs the test, so only the text on either side of it is compared.
  EXPECT_EQ(usable.rfind("ok: monitor: .wishlizt/ mode 0700, owner ", 0), 0u) << usable;
  EXPECT_NE(usable.find(": the sysop can watch this node"), std::string::npos) << usable;
}

// A datagram socket bound in the folder stands in for the system log.
TEST(Check, WhereTheLogGoes) {
  WorkFolder folder;
  std::string why;
  EXPECT_FALSE(systemLogListens("log", why));
  EXPECT_EQ(why, "No such file or directory");
  WorkFolder::write("file", "x");
  EXPECT_FALSE(systemLogListens("file", why));
  EXPECT_EQ(why, "not a socket");

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The relative name keeps the path within the small fixed size of sun_path, however deep the
  // scratch folder lies.
  std::strcpy(addr.sun_path, "log");
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // A bound datagram socket is enough here; there is no listen() call for this type.
  EXPECT_TRUE(systemLogListens("log", why));
  CheckRequest request;
  request.systemLog = "log";
  EXPECT_EQ(findingOn(checkLibrary(request), "log"), "ok: log: the system log (log)");
  ::close(fd);
  // The socket file stays behind its daemon.
  EXPECT_FALSE(systemLogListens("log", why));
  EXPECT_EQ(why, "nobody listens on it");
  // The system log is still the dead socket, so the finding now has to name where the lines go
  // instead.
  request.fallbackLog = ".wishlizt/wishlizt.log";
  EXPECT_EQ(
      findingOn(checkLibrary(request), "log"),
      "warning: log: no system log listens at log (nobody listens on it); the lines go to .wishlizt/wishlizt.log");
  EXPECT_EQ(checkStatus(checkLibrary(request)), 0);

  // A log file named in the request takes precedence: the system log and the fallback are still
  // set, yet the finding mentions neither.
  request.logFile = "door.log";
  EXPECT_EQ(findingOn(checkLibrary(request), "log"), "ok: log: the lines go to door.log, made at the first line");
  EXPECT_FALSE(std::filesystem::exists("door.log"));
  // The parent folder does not exist, so the file could not be created; that is still only a
  // warning.
  request.logFile = "no-such-folder/door.log";
  EXPECT_EQ(findingOn(checkLibrary(request), "log"),
            "warning: log: no-such-folder/door.log cannot be made as this user; the lines are lost");
}

// What the sysop sees: each finding, then the summary, and the status.
TEST(Check, TheReportEndsInASummary) {
  WorkFolder folder;
  WorkFolder::write("DOOR.SYS", "short\r\n");
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  CheckRequest request;
  request.commandLine = "DOOR.SYS";
  request.systemLog = "no-such-log";
  // The function passed in supplies the program's own findings, which are printed ahead of the
  // library's.
  const int status = runCheck(request, [] { return CheckFindings{{CheckLevel::Warning, "INFO.ANS", "tall"}}; }, out);
  std::fclose(out);
  // The stream's buffer and size are only settled once it is closed, so the copy comes after
  // fclose and before free.
  const std::string report(text, size);
  std::free(text);
  EXPECT_EQ(status, 1);
  // The summary counts the lines above it and not itself: one problem (the drop file) and two
  // warnings (INFO.ANS and the log). One problem is enough for status 1.
  EXPECT_EQ(report, "warning: INFO.ANS: tall\n"
                    "problem: drop file: DOOR.SYS ends at line 1 and 20 lines are needed\n"
                    "warning: log: no system log listens at no-such-log (No such file or directory); the lines go to "
                    "standard error alone\n"
                    "problem: summary: the door would not run; 1 problem, 2 warnings\n");
}

}  // namespace
}  // namespace wishlizt
