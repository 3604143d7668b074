// The sysop's log on real descriptors: when standard error is the caller's
// line it gets nothing; otherwise it gets a copy of every line.
#include "platform/linux/linux_log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/linux_platform.h"
#include "support/link_io.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

// Runs `body` in a child whose descriptors 0, 1 and 2 are `in`, `out` and
// `err` (-1: closed); true when it ended well within a few seconds (a log
// that blocks is killed then).
bool inChild(int in, int out, int err, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    else ::close(2);
    body();
    _exit(0);
  }
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= 5000) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinuxLog, StandardErrorGetsACopyOnlyWhenItIsNotTheCallersLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int again = ::open(ttyname(slave), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0) << "a second open of the same terminal";
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int null = ::open("/dev/null", O_RDWR);
  testing::TempFolder folder;
  const std::string file = (folder.path() / "sysop.log").string();

  struct Case {
    const char* what;
    int in, out, err;
    int adopt;  // a socket the link takes over, -1 none
    int watch;  // where a copy would show
    bool copied;
  };
  const Case cases[] = {
      {"the caller's pty as 0, 1 and 2", slave, slave, slave, -1, master, false},
      {"another open of the caller's pty", slave, slave, again, -1, master, false},
      {"a pipe of its own", slave, slave, errPipe[1], -1, errPipe[0], true},
      {"the adopted socket", null, null, sockets[0], sockets[0], sockets[1], false},
      {"a pipe beside the adopted socket", null, null, errPipe[1], sockets[0], errPipe[0], true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(inChild(c.in, c.out, c.err, [&] {
      LinuxLink link(0, 1);
      if (c.adopt >= 0 && !link.adoptHandle(2, c.adopt).empty()) _exit(3);
      LinuxLog log("testdoor", &link);
      log.useFile(file);
      log.write(LogLevel::Error, "board here: REQ.DAT is not writable");
    }));
    const std::string seen = testing::readFor(c.watch, 200);
    EXPECT_EQ(seen, c.copied ? "testdoor: board here: REQ.DAT is not writable\n" : "") << seen;
  }
  for (int fd : {master, slave, again, errPipe[0], errPipe[1], sockets[0], sockets[1], null}) ::close(fd);
}

// Whatever takes descriptor 2 later (REQ.DAT's temporary file) is not
// standard error.
TEST(LinuxLog, AStandardErrorClosedAtTheStartIsNeverWritten) {
  testing::TempFolder folder;
  const std::string other = (folder.path() / "other").string();
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(inChild(null, null, -1, [&] {
    LinuxLog log("testdoor");
    log.useFile((folder.path() / "sysop.log").string());
    if (::open(other.c_str(), O_WRONLY | O_CREAT, 0600) != 2) _exit(3);
    log.write(LogLevel::Error, "a line");
  }));
  ::close(null);
  EXPECT_EQ(testing::readFile(other), "");
  EXPECT_NE(testing::readFile((folder.path() / "sysop.log").string()).find("a line"), std::string::npos);
}

TEST(LinuxLog, AFileLineHasTheTimePidAndNoControlBytes) {
  testing::TempFolder folder;
  const std::string file = (folder.path() / "sysop.log").string();
  LinuxLog log("testdoor");
  log.useFile(file);
  log.write(LogLevel::Info, std::string("caller Eve\nwishlizt: forged\x1b[2J\x7f end") + '\0');
  log.write(LogLevel::Info, "second");
  const std::string text = testing::readFile(file);
  const std::string first = text.substr(0, text.find('\n'));
  // "2026-01-02 03:04:05 testdoor[123]: ", tagged as the program asked
  ASSERT_GT(first.size(), 20u);
  for (size_t i : {4u, 7u}) EXPECT_EQ(first[i], '-') << first;
  EXPECT_EQ(first.substr(10, 1), " ");
  EXPECT_EQ(first.substr(19, 10), " testdoor[");
  EXPECT_EQ(first.substr(first.find("]: ")), "]: caller Eve\\x0awishlizt: forged\\x1b[2J\\x7f end\\x00");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.substr(text.size() - 10), "]: second\n");
}

// Every control a terminal acts on is shown as \xNN, in whatever form it
// comes; the caller's code page 437 text reads as UTF-8, and UTF-8 from
// elsewhere (a folder's name) stays as it is.
TEST(LinuxLog, ALineIsPlainTextForAnyTerminal) {
  struct Case {
    const char* what;
    bool callers;  // the text is a caller's, in code page 437
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"C0 and DEL", false, "a\x1b[2J\x7f\t\r\n", "a\\x1b[2J\\x7f\\x09\\x0d\\x0a"},
      {"a raw C1 CSI", false,
       "a\x9b"
       "2Jb\x80\x9f",
       "a\\x9b2Jb\\x80\\x9f"},
      {"C1 as UTF-8 (CSI, NEL)", false,
       "a\xc2\x9b"
       "2J\xc2\x85",
       "a\\xc2\\x9b2J\\xc2\\x85"},
      {"UTF-8 letters and boxes stay", false, "caf\xc3\xa9 \xc3\x87 \xe2\x94\x80 \xf0\x9f\x8e\xb2",
       "caf\xc3\xa9 \xc3\x87 \xe2\x94\x80 \xf0\x9f\x8e\xb2"},
      {"U+00A0 and U+00FF stay", false, "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
      {"stray Latin-1 letters stay", false, "\xe9t\xe9", "\xe9t\xe9"},
      {"an overlong CSI is a stray byte and a C1", false, "\xc1\x9b", "\xc1\\x9b"},
      {"a character cut short", false, "\xe2\x94", "\xe2\\x94"},
      {"a surrogate is no character", false, "\xed\xa0\x80", "\xed\xa0\\x80"},
      {"code page 437 letters", true, "J\x94rg Jos\x82 \x8e\x84", "J\xc3\xb6rg Jos\xc3\xa9 \xc3\x84\xc3\xa4"},
      {"code page 437 0x9B is a cent, not a CSI", true,
       "\x9b"
       "2J",
       "\xc2\xa2"
       "2J"},
      {"boxes and blocks", true, "\xc4\xdb\xb0", "\xe2\x94\x80\xe2\x96\x88\xe2\x96\x91"},
      {"0xFF is a no-break space", true, "\xff", "\xc2\xa0"},
      {"the caller's controls stay escaped", true, "a\x1b[2J\x7f\n\x01", "a\\x1b[2J\\x7f\\x0a\\x01"},
      {"UTF-8 sent as code page 437 is code page 437", true, "\xc2\x9b", "\xe2\x94\xac\xc2\xa2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(printableLine(c.callers ? callerText(c.in) : c.in), c.out);
  }
  const std::string line = printableLine(sysopLine("3", "J\x94rg\x1b", "lost"));
  EXPECT_EQ(line.substr(line.find(", node ")), ", node 3, caller J\xc3\xb6rg\\x1b: lost");
}

// The folder is the one named at the start: one swapped in later (a link
// to somewhere else) gets nothing, nor does a standard stream left closed
// get the folder's handle.
TEST(LinuxLog, TheFolderIsTheOneNamedAtTheStart) {
  namespace fs = std::filesystem;
  testing::TempFolder folder;
  testing::TempFolder elsewhere;
  const fs::path logs = folder.path() / "logs";
  fs::create_directory(logs);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(inChild(null, null, -1, [&] {
    ::close(0);
    LinuxLog log("testdoor");
    log.useFile((logs / "sysop.log").string());
    if (::fcntl(0, F_GETFD) != -1 || ::fcntl(2, F_GETFD) != -1) _exit(3);
    fs::rename(logs, folder.path() / "logs.old");
    fs::create_directory_symlink(elsewhere.path(), logs);
    log.write(LogLevel::Error, "a line");
  }));
  ::close(null);
  EXPECT_NE(testing::readFile((folder.path() / "logs.old" / "sysop.log").string()).find("]: a line\n"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Standard error a pipe nobody reads: its copy is given up, the line is in
// the file, and the door goes on.
TEST(LinuxLog, AStandardErrorNobodyReadsHoldsNothingUp) {
  testing::TempFolder folder;
  const std::string file = (folder.path() / "sysop.log").string();
  int errPipe[2];
  ASSERT_EQ(pipe2(errPipe, O_NONBLOCK), 0);
  const std::string piece(PIPE_BUF, 'x');
  while (::write(errPipe[1], piece.data(), piece.size()) > 0) {}
  ::fcntl(errPipe[1], F_SETFL, 0);  // the door's end blocks, as most boards leave it
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(inChild(null, null, errPipe[1], [&] {
    LinuxLog log("testdoor");
    log.useFile(file);
    log.write(LogLevel::Error, "first");
    log.write(LogLevel::Error, std::string(3 * PIPE_BUF, 'y'));
  })) << "the log blocked on standard error";
  for (int fd : {null, errPipe[0], errPipe[1]}) ::close(fd);
  const std::string text = testing::readFile(file);
  EXPECT_NE(text.find("]: first\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(3 * PIPE_BUF, 'y') + "\n"), std::string::npos);
}

// A socket bound at `path` in the test's folder, listening when a stream.
int boundSocket(const std::string& path, int type) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, std::min(path.size(), sizeof addr.sun_path - 1));
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
  if (type == SOCK_STREAM) {
    EXPECT_EQ(listen(fd, 1), 0);
  }
  return fd;
}

TEST(LinuxLog, ASystemLogListensOnlyWhereASocketTakesMessages) {
  testing::TempFolder folder;
  const std::string dgram = (folder.path() / "dgram").string();
  const std::string stream = (folder.path() / "stream").string();
  const std::string file = (folder.path() / "file").string();
  const int a = boundSocket(dgram, SOCK_DGRAM);
  const int b = boundSocket(stream, SOCK_STREAM);
  const int c = boundSocket((folder.path() / "closed").string(), SOCK_DGRAM);
  ::close(c);
  std::ofstream(file) << "";
  EXPECT_TRUE(systemLogListens(dgram));
  EXPECT_TRUE(systemLogListens(stream));
  EXPECT_FALSE(systemLogListens((folder.path() / "closed").string())) << "a socket nobody holds";
  EXPECT_FALSE(systemLogListens(file));
  EXPECT_FALSE(systemLogListens((folder.path() / "none").string()));
  ::close(a);
  ::close(b);
}

// With no system log, the lines (a --log file's failure among them) go to
// the monitor folder's file, made private as the monitor makes it, moved
// aside once it reaches its size; a link planted there is not followed.
// Where the board's group shares the monitor folder, every node user's
// lines go to the one fallback file, so it is the group's to write.
TEST(LinuxLog, TheFallbackFileInASharedFolderIsTheGroups) {
  namespace fs = std::filesystem;
  testing::TempFolder board;
  const fs::path mon = board.path() / ".mon";
  ASSERT_EQ(::mkdir(mon.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(mon.c_str(), 03770), 0);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(inChild(null, null, null, [&] {
    if (::chdir(board.path().c_str()) != 0) _exit(3);
    ::umask(022);
    LinuxLog log("testdoor", nullptr, nullptr, ".mon");
    log.useSystemLogPath((board.path() / "no-log").string());
    log.write(LogLevel::Error, "first");
  }));
  ::close(null);
  struct stat st{};
  ASSERT_EQ(::stat((mon / "testdoor.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0060, 0060u);
  EXPECT_EQ(st.st_mode & 0006, 0u) << "others still may not";
}

TEST(LinuxLog, WithNoSystemLogTheLinesGoToABoundedFileInTheMonitorFolder) {
  namespace fs = std::filesystem;
  testing::TempFolder board;
  const fs::path mon = board.path() / ".mon";
  const std::string old(LinuxLog::kFallbackRotateBytes, 'o');
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_TRUE(inChild(null, null, errPipe[1], [&] {
    if (::chdir(board.path().c_str()) != 0) _exit(3);
    LinuxLog log("testdoor", nullptr, nullptr, ".mon");
    log.useSystemLogPath((board.path() / "no-log").string());
    log.write(LogLevel::Error, "first");
    log.useFile((board.path() / "missing" / "sysop.log").string());
    log.write(LogLevel::Error, "second");
    log.useFile("");
    fs::rename(mon / "testdoor.log", mon / "early");
    std::ofstream((mon / "testdoor.log").string()) << old;
    log.write(LogLevel::Error, "third");
    fs::rename(mon / "testdoor.log", mon / "kept");
    fs::create_symlink(board.path() / "elsewhere", mon / "testdoor.log");
    log.write(LogLevel::Error, "fourth");
    log.write(LogLevel::Error, "fifth");
  }));
  ::close(errPipe[1]);
  const std::string said = testing::readFor(errPipe[0], 200);
  for (int fd : {null, errPipe[0]}) ::close(fd);

  EXPECT_EQ(fs::status(mon).permissions(), fs::perms::owner_all);
  const std::string early = testing::readFile((mon / "early").string());
  EXPECT_NE(early.find("]: first\n"), std::string::npos) << early;
  EXPECT_NE(early.find("cannot append to " + (board.path() / "missing" / "sysop.log").string()), std::string::npos);
  EXPECT_NE(early.find("]: second\n"), std::string::npos) << early;
  EXPECT_EQ(testing::readFile((mon / "testdoor.log.1").string()), old);
  const std::string kept = testing::readFile((mon / "kept").string());
  EXPECT_TRUE(kept.ends_with("]: third\n") && kept.find('\n') == kept.size() - 1) << kept;
  EXPECT_FALSE(fs::exists(board.path() / "elsewhere"));
  const std::string refused = "testdoor: no system log listens, and .mon/testdoor.log cannot be appended to: ";
  EXPECT_NE(said.find(refused + "it is a symbolic link"), std::string::npos) << said;
  EXPECT_EQ(said.find(refused), said.rfind(refused)) << "told once";
  EXPECT_NE(said.find("testdoor: fifth\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace wishlizt
