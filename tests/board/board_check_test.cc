/*
 * Runs the board check on temporary boards and compares its findings, as report text, and the exit
 * status drawn from them. A sound board is installed first and then damaged in one way, so a
 * finding can be traced to that damage. Screens are also fed straight to screenFit to pin down its
 * row count. The last test checks as a different user in a child process, since a process that has
 * given up root this way cannot take it back.
 */
#include "board/board_check.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "board/request_file.h"
#include "board/temp_board.h"
#include "input/display.h"

namespace wishlizt {
namespace {

using testing::TempBoard;

// The board's files as the demo board has them, screens of a few rows.
void installBoard() {
  TempBoard::write("INFO.ANS", "\x1b[2JINFO SCREEN\r\n");
  TempBoard::write("REQUEST.ANS", "\x1b[2JREQUEST SCREEN");
  TempBoard::write("REQ.DAT", formatRequestList(testing::sampleList()));
  TempBoard::write("WISH.CFG", "255, the sysop's level\r\n");
}

// Every row has its line end, the last included, so n rows leave the cursor on row n + 1.
std::string rows(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "row " + std::to_string(i) + "\r\n";
  return out;
}

// A screen ending in a SAUCE record with no comments: byte 26, then 128.
std::string withSauce(const std::string& art) {
  // The zero fill also makes the comment count 0. Seven bytes replace seven, so the record keeps
  // its length.
  std::string record(kSauceRecord, '\0');
  record.replace(0, 7, "SAUCE00");
  return art + "\x1a" + record;
}

// The whole report of a run in this folder, the library's part included.
CheckFindings allFindings() {
  CheckFindings findings = checkBoard();
  CheckRequest request;
  request.monitorFolder = ".wishlizt";
  request.systemLog = "no-such-log";
  for (CheckFinding& f : checkLibrary(request)) findings.push_back(std::move(f));
  return findings;
}

// One finding to a line, so a test can search for a finding with its line end and catch extra
// words after it.
std::string report(const CheckFindings& findings) {
  std::string out;
  for (const CheckFinding& f : findings) out += formatFinding(f) + "\n";
  return out;
}

TEST(BoardCheck, AGoodBoardWouldRunAndIsLeftAsItWas) {
  TempBoard board;
  installBoard();
  // Taken before the check, so a lock file made by the check itself would show in the last
  // comparison.
  const std::vector<std::string> before = TempBoard::names();
  const CheckFindings findings = allFindings();
  EXPECT_EQ(checkStatus(findings), 0) << report(findings);
  const std::string text = report(findings);
  for (const char* line :
       {"ok: INFO.ANS: found, readable and writable as this user\n", "ok: REQ.DAT: 22 lines, 11 of 11 rows in use\n",
        "ok: lock: .REQ.DAT.lock is not there yet; the first run makes it\n", "ok: WISH.CFG: nuke level \"255\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
  }
  EXPECT_EQ(TempBoard::names(), before);
}

// Each set-up the door would trip over, named by its own finding. The
// screens that scroll or carry a SAUCE record still run: warnings. (The
// monitor folder is the platform's to examine: the real binary's test.)
TEST(BoardCheck, EachBrokenSetUpIsNamed) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    int status;
    std::string finding;
  };
  // Damage that stops the board or its requests gives status 1; the other cases stay at 0. For the
  // tall screen, 30 ended rows reach row 31, the hint takes 2 more, and 33 - 23 is 10 rows past.
  // With 21 rows it is 22 + 2 - 23 = 1, which also tests the singular "row".
  const Case cases[] = {
      {"read-only REQ.DAT", [] { ::chmod("REQ.DAT", 0444); }, 1,
       "problem: REQ.DAT: not writable as this user: no request can be added or nuked"},
      {"short REQ.DAT", [] { TempBoard::write("REQ.DAT", "Author 1\r\nA1\r\n"); }, 1,
       "problem: REQ.DAT: REQ.DAT ends at line 2 where 22 lines are needed: the board cannot be shown"},
      {"missing screen", [] { std::filesystem::remove("REQUEST.ANS"); }, 1,
       "problem: REQUEST.ANS: missing: no file of that name, in any case, in the board folder"},
      {"WISH.CFG with no level", [] { TempBoard::write("WISH.CFG", "\r\n"); }, 1,
       "problem: WISH.CFG: WISH.CFG is empty"},
      {"lock that is a folder", [] { std::filesystem::create_directory(".REQ.DAT.lock"); }, 1,
       "problem: lock: .REQ.DAT.lock is not a regular file; every read and change is refused"},
      {"tall screen", [] { TempBoard::write("INFO.ANS", rows(30)); }, 0,
       "warning: INFO.ANS: runs 10 rows past the window's 23 under the hint line: its top rows scroll away"},
      {"a screen a row too tall", [] { TempBoard::write("REQUEST.ANS", rows(21)); }, 0,
       "warning: REQUEST.ANS: runs 1 row past the window's 23 under the hint line: its top rows scroll away"},
      {"SAUCE", [] { TempBoard::write("REQUEST.ANS", withSauce("REQUEST SCREEN")); }, 0,
       "warning: REQUEST.ANS: ends in a SAUCE record (129 bytes), which the door does not send"},
      {"names in lower case", [] { std::filesystem::rename("REQ.DAT", "req.dat"); }, 0,
       "ok: REQ.DAT: found as req.dat, readable and writable as this user"},
  };
  for (const Case& c : cases) {
    TempBoard board;
    installBoard();
    c.breakIt();
    const CheckFindings findings = allFindings();
    const std::string text = report(findings);
    EXPECT_EQ(checkStatus(findings), c.status) << c.what << ":\n" << text;
    EXPECT_NE(text.find(c.finding + "\n"), std::string::npos) << c.what << ": " << c.finding << " not in\n" << text;
  }
}

TEST(BoardCheck, AScreensRowsAsTheWindowDrawsThem) {
  struct Case {
    const char* what;
    std::string bytes;
    int64_t past;
    size_t sauce;
  };
  // rows(22) leaves the cursor on row 23, so unended text there fits, while rows(23) moves on to
  // row 24 and scrolls once. Of 81 characters, 80 fill row 23 and the last wraps onto row 24. The
  // SAUCE size is the record plus the byte 26 before it.
  const Case cases[] = {
      {"23 rows, the last unended", rows(22) + "row 23", 0, 0},
      {"23 rows and a line end: the top row goes", rows(23), 1, 0},
      {"a cursor move below the window stops at its bottom", "\x1b[40;1Hlow", 0, 0},
      {"a full last row wraps onto a new one", rows(22) + std::string(81, 'x'), 1, 0},
      {"the rows of a SAUCE record are never drawn", withSauce(rows(22)) + "", 0, kSauceRecord + 1},
  };
  for (const Case& c : cases) {
    const ScreenFit fit = screenFit(c.bytes, 23);
    EXPECT_EQ(fit.rowsPastWindow, c.past) << c.what;
    EXPECT_EQ(fit.sauceBytes, c.sauce) << c.what;
  }
  // Under the hint line two rows are taken, unless the screen clears them.
  const std::string& hint = testing::expect::kHint;
  // 21 rows and the hint's 2 make exactly 23; ending row 21 as well needs a 24th. A screen that
  // starts with a clear wipes the hint and has the full 23 to itself.
  EXPECT_EQ(screenFit(rows(20) + "row 21", 23, hint).rowsPastWindow, 0);
  EXPECT_EQ(screenFit(rows(21), 23, hint).rowsPastWindow, 1);
  EXPECT_EQ(screenFit("\x1b[2J" + rows(22) + "row 23", 23, hint).rowsPastWindow, 0);
}

// The node's user cannot open a lock another user made private: the board
// shows, but no add or nuke could take it. Only root can set that up.
TEST(BoardCheck, ALockOfAnotherUserIsAProblem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the board and its lock to different users";
  TempBoard board;
  installBoard();
  TempBoard::write(".REQ.DAT.lock", "");
  ::chmod(".REQ.DAT.lock", 0600);
  constexpr uid_t kNobody = 65534;
  // The folder and its files go to the other user while the lock stays root's, so the lock is what
  // the check must trip over.
  for (const char* name : {".", "INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
    ASSERT_EQ(::chown(name, kNobody, kNobody), 0) << name;
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // Groups go before the user, because a process that is no longer root may not change them.
    // Status 2 marks a failed drop, apart from the 1 expected below. The child leaves by _exit, so
    // the test framework's exit work does not run twice.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const CheckFindings findings = checkBoard();
    const std::string text = report(findings);
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(checkStatus(findings));
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit. The end
  // arrives because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_NE(text.find("problem: lock: .REQ.DAT.lock mode 0600, owner root, group root: this user cannot open it, so "
                      "no request can be added or nuked\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ok: REQ.DAT: found, readable and writable as this user\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace wishlizt
