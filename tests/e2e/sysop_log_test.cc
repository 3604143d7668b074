// The sysop's log on the real binary, with the caller on one pty as its
// standard streams: what fails reaches the --log file, standard error of
// its own, or the system log, and never the caller's terminal once the
// drop file has named a caller.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/run_program.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogName = "sysop.log";

struct Failure {
  const char* what;
  void (*prepare)(const NodeFolder& node);
  const char* dropFile;
  void (*drive)(DoorProcess& door, const NodeFolder& node);
  const char* logged;  // in the log line after the board, node and caller
};

std::string nineLines() {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "line\r\n";
  return nine;
}

void toTheRequestScreen(DoorProcess& door, const NodeFolder& node) {
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
}

const Failure kFailures[] = {
    {"a short REQ.DAT", [](const NodeFolder& node) { node.write("REQ.DAT", nineLines()); }, "DOOR.SYS",
     toTheRequestScreen, "ended by the error trap: REQ.DAT ends at line 9 where 22 lines are needed"},
    {"a read-only REQ.DAT", [](const NodeFolder& node) { fs::permissions(node.path() / "REQ.DAT", fs::perms(0444)); },
     "DOOR.SYS",
     [](DoorProcess& door, const NodeFolder& node) {
       ASSERT_TRUE(reachDescribe(door, node, "kept in the log")) << door.received();
       door.send("\r");
     },
     "ended by the error trap: request not saved (REQ.DAT is not writable: Permission denied); by Jane Doe: "
     "kept in the log"},
    {"a missing INFO.ANS", [](const NodeFolder& node) { fs::remove(node.path() / "INFO.ANS"); }, "DOOR.SYS",
     [](DoorProcess& door, const NodeFolder&) {
       ASSERT_TRUE(door.waitFor("Press [Enter] to continue.")) << door.received();
       door.send("\r");
     },
     "INFO.ANS is missing: no file of that name, in any case, in the board folder"},
    {"an unknown drop file", [](const NodeFolder& node) { node.write("caller.txt", "x\r\n"); }, "caller.txt",
     [](DoorProcess&, const NodeFolder&) {}, "drop file caller.txt: its name is none of the kinds"},
};

// The node as a board sets it up. As root, the door runs as another user
// who owns the folder, so that a read-only file is one for the door too.
void setUp(const NodeFolder& node, const Failure& f) {
  setUpCall(node, "JANE DOE");
  f.prepare(node);
  if (geteuid() != 0) return;
  ASSERT_EQ(chown(node.path().c_str(), 65534, 65534), 0);
  for (const auto& e : fs::directory_iterator(node.path())) ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// "board FOLDER, node 1, caller Jane Doe: " where the drop file names them.
std::string prefixFor(const NodeFolder& node, const Failure& f) {
  const std::string board = "board " + fs::canonical(node.path()).string();
  return std::string(f.dropFile) == "DOOR.SYS" ? board + ", node 1, caller Jane Doe: " : board + ": ";
}

TEST(SysopLog, FailuresReachTheLogAndNeverTheCallersTerminal) {
  for (const Failure& f : kFailures) {
    for (const bool errorsOnLine : {true, false}) {
      SCOPED_TRACE(std::string(f.what) +
                   (errorsOnLine ? ", standard error on the caller's pty" : ", standard error of its own"));
      NodeFolder node;
      setUp(node, f);
      Launch launch;
      launch.line = Line::Pty;
      launch.errorsOnLine = errorsOnLine;
      // The folder's owner, as setUp() leaves it as root.
      if (geteuid() == 0) launch.uid = launch.gid = 65534;
      DoorProcess door(node.path(), {"--log=" + (node.path() / kLogName).string(), f.dropFile}, launch);
      f.drive(door, node);
      EXPECT_EQ(door.wait(), 0);
      door.drain(100ms);

      const std::string want = prefixFor(node, f) + f.logged;
      const std::vector<std::string> logged = linesOf(node.read(kLogName));
      ASSERT_EQ(logged.size(), 1u) << node.read(kLogName);
      // "2026-01-02 03:04:05 wishlizt[123]: " in front.
      const size_t line = logged[0].find("]: ");
      ASSERT_NE(line, std::string::npos) << logged[0];
      EXPECT_EQ(logged[0].substr(20, 9), "wishlizt[") << logged[0];
      EXPECT_EQ(logged[0].substr(line + 3, want.size()), want) << logged[0];

      const std::string copy = "wishlizt: " + logged[0].substr(line + 3) + "\n";
      if (std::string(f.dropFile) != "DOOR.SYS") {
        // Refused before any caller is known: standard error hears it,
        // whatever it is, the caller's pty too.
        std::string told = "ERROR: CALLER.TXT not found or BBS type not recognized.\n" + copy;
        if (errorsOnLine) {
          for (size_t at = 0; (at = told.find('\n', at)) != std::string::npos; at += 2) told.insert(at, "\r");
        }
        EXPECT_EQ(errorsOnLine ? door.received() : door.errors(), told);
        if (errorsOnLine) {
          EXPECT_EQ(door.errors(), "");
        }
        continue;
      }
      EXPECT_EQ(door.received().find("wishlizt"), std::string::npos) << door.received();
      EXPECT_EQ(door.received().find(node.path().filename().string()), std::string::npos) << door.received();
      EXPECT_EQ(door.received().find(f.logged), std::string::npos) << door.received();
      EXPECT_EQ(door.errors(), errorsOnLine ? "" : copy);
    }
  }
}

// syslog(3) speaks to /dev/log alone. In a user and mount namespace of its
// own the door finds a folder of the test's there, with the test's socket
// as its log and the machine's /dev/full beside it; nothing of the machine
// changes.
class SystemLog {
 public:
  // Why the system log cannot be stood in for here; empty when it can.
  static std::string unavailable() {
    if (!fs::exists("/usr/bin/unshare")) return "unshare is not installed";
    if (testing::runProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0) {
      return "no user namespaces here: the system log cannot be stood in for";
    }
    return "";
  }

  SystemLog() : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    EXPECT_GE(fd_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dev_.path() / "log").string();
    EXPECT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, std::min(path.size(), sizeof addr.sun_path - 1));
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    fs::permissions(dev_.path(), fs::perms(0755));
    timeval wait{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~SystemLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  Launch launch() const {
    Launch launch;
    launch.binary = "/usr/bin/unshare";
    return launch;
  }
  // The arguments that run `setUp` (shell commands, or nothing) in the
  // namespace, in the door's folder, and then the door with `door`.
  std::vector<std::string> args(const std::string& setUp, const std::vector<std::string>& door) const {
    const std::string script = "set -e; touch \"$0/full\"; mount --bind /dev/full \"$0/full\"; " + setUp +
                               (setUp.empty() ? "" : "; ") + "mount --rbind \"$0\" /dev; exec \"$@\"";
    std::vector<std::string> all{"-rm", "sh", "-c", script, dev_.path().string(), WISHLIZT_BINARY};
    all.insert(all.end(), door.begin(), door.end());
    return all;
  }
  // The messages that reach the log until one holds `last`, or none more
  // comes for 5 s.
  std::vector<std::string> until(const std::string& last) {
    std::vector<std::string> got;
    char buf[4096];
    while (got.empty() || got.back().find(last) == std::string::npos) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.emplace_back(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  NodeFolder dev_;
  int fd_;
};

// Where no system log listens (no /dev/log, as in many containers), a run
// with no --log keeps its lines in the board's .wishlizt/wishlizt.log. In a
// user and mount namespace of its own the door finds /dev/log gone, or
// /dev/null over it, which takes no message.
TEST(SysopLog, WithNoSystemLogTheLinesLandInTheFallbackFile) {
  if (const std::string why = SystemLog::unavailable(); !why.empty()) GTEST_SKIP() << why;
  NodeFolder node;
  node.installDemo();
  node.write("caller.txt", "x\r\n");
  Launch launch;
  launch.binary = "/usr/bin/unshare";
  DoorProcess door(node.path(),
                   {"-rm", "sh", "-c", "set -e; [ ! -e /dev/log ] || mount --bind /dev/null /dev/log; exec \"$@\"",
                    "sh", WISHLIZT_BINARY, "caller.txt"},
                   launch);
  EXPECT_EQ(door.wait(), 0) << door.errors();
  const fs::path folder = node.path() / ".wishlizt";
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  const std::string logged = node.read(".wishlizt/wishlizt.log");
  EXPECT_NE(logged.find(" wishlizt["), std::string::npos) << logged;
  EXPECT_NE(logged.find(": drop file caller.txt: its name is none of the kinds"), std::string::npos) << logged;
  EXPECT_NE(door.errors().find("ERROR: CALLER.TXT not found"), std::string::npos) << door.errors();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(SysopLog, TheSystemLogGetsTheLineWithItsIdentPidAndPriority) {
  if (const std::string why = SystemLog::unavailable(); !why.empty()) GTEST_SKIP() << why;
  SystemLog log;
  NodeFolder node;
  node.write("caller.txt", "x\r\n");
  // The system log, and a --log file that cannot be written, which must not
  // swallow the line either.
  for (const std::string& logOption : {std::string(), "--log=" + (node.path() / "no-such-folder" / "x.log").string()}) {
    SCOPED_TRACE(logOption);
    std::vector<std::string> doorArgs{"caller.txt"};
    if (!logOption.empty()) doorArgs.insert(doorArgs.begin(), logOption);
    DoorProcess door(node.path(), log.args("", doorArgs), log.launch());
    EXPECT_EQ(door.wait(), 0) << door.errors();
    const std::string tag = " wishlizt[" + std::to_string(door.pid()) + "]: ";

    const std::vector<std::string> got = log.until("drop file caller.txt");
    ASSERT_EQ(got.size(), logOption.empty() ? 1u : 2u) << joined(got) << door.errors();
    // LOG_USER | LOG_ERR, then the time, then the ident with the pid.
    for (const std::string& g : got) {
      EXPECT_EQ(g.rfind("<11>", 0), 0u) << g;
      EXPECT_NE(g.find(tag), std::string::npos) << g;
    }
    if (!logOption.empty()) {
      EXPECT_NE(got[0].find(tag + "cannot append to "), std::string::npos) << got[0];
      EXPECT_NE(got[0].find("x.log: No such file or directory"), std::string::npos) << got[0];
    }
    EXPECT_NE(got.back().find(tag + "board "), std::string::npos) << got.back();
    EXPECT_NE(got.back().find(": drop file caller.txt: its name is none of the kinds"), std::string::npos)
        << got.back();
  }
}

// What a node user can plant where a relative --log points, and what the
// sysop's disk can do to it: the door opens nothing but a regular file,
// never blocks on it, ends at SIGTERM, and the line that could not be
// written is in the system log after the reason.
TEST(SysopLog, ALogFileThatCannotBeWrittenBlocksNothingAndLosesNoLine) {
  if (const std::string why = SystemLog::unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A stand-in for a file of root's, and a name beside it that must not come to be.
  NodeFolder outside;
  outside.write("passwd", "root:x:0:0:root:/root:/bin/sh\n");
  const std::string filler(4096, 'x');
  struct Case {
    const char* what;
    std::string log;     // --log, relative to the board
    std::string setUp;   // in the namespace, before the door
    const char* reason;  // after "cannot append to LOG: "
    long long fileSizeLimit = -1;
  };
  const std::string fifo = "mkfifo sysop.log";
  const Case cases[] = {
      {"a link to a file outside", "sysop.log", "ln -s " + (outside.path() / "passwd").string() + " sysop.log",
       "it is a symbolic link, which is not followed, not a regular file"},
      {"a link to a new name outside", "sysop.log", "ln -s " + (outside.path() / "profile").string() + " sysop.log",
       "it is a symbolic link, which is not followed, not a regular file"},
      {"a FIFO nobody reads", "sysop.log", fifo, "it is a FIFO, not a regular file"},
      {"a full FIFO with a reader", "sysop.log", fifo, "it is a FIFO, not a regular file"},
      {"a folder", "sysop.log", "mkdir sysop.log", "it is a folder, not a regular file"},
      {"/dev/full", "/dev/full", "", "it is a device, not a regular file"},
      {"a full file system", "full/sysop.log",
       "mkdir full; mount -t tmpfs -o size=64k tmpfs full; head -c 1048576 /dev/zero > full/filler || true",
       "No space left on device"},
      {"a file at the size limit", "sysop.log", "head -c 4096 /dev/zero > sysop.log", "File too large", 4096},
  };
  eachAtOnce(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    SystemLog log;
    Launch launch = log.launch();
    launch.fileSizeLimit = c.fileSizeLimit;
    // The test holds both ends of the FIFO, the pipe full: a door that
    // opened it would block in its write.
    int reader = -1, writer = -1;
    size_t held = 0;
    std::string setUp = c.setUp;
    if (std::string(c.what) == "a full FIFO with a reader") {
      ASSERT_EQ(mkfifo((node.path() / "sysop.log").c_str(), 0600), 0);
      setUp.clear();
      reader = ::open((node.path() / "sysop.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer = ::open((node.path() / "sysop.log").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      ASSERT_GE(writer, 0);
      for (ssize_t n; (n = ::write(writer, filler.data(), filler.size())) > 0;) held += static_cast<size_t>(n);
    }
    DoorProcess door(node.path(), log.args(setUp, {"--log=" + c.log, "DOOR.SYS"}), launch);
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received() << door.errors();
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait(), 0) << door.errors();

    const std::string told = "cannot append to " + c.log + ": " + c.reason;
    const std::string ended = "caller Jane Doe: ended: the caller's carrier was lost";
    const std::vector<std::string> got = log.until(ended);
    ASSERT_EQ(got.size(), 2u) << joined(got) << door.errors();
    EXPECT_EQ(got[0].rfind("<11>", 0), 0u) << got[0];
    EXPECT_NE(got[0].find("]: " + told), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(ended), std::string::npos) << got[1];
    EXPECT_NE(door.errors().find("wishlizt: " + told + "\n"), std::string::npos) << door.errors();
    EXPECT_NE(door.errors().find(ended + "\n"), std::string::npos) << door.errors();

    EXPECT_EQ(outside.read("passwd"), "root:x:0:0:root:/root:/bin/sh\n");
    EXPECT_EQ(outside.names(), std::set<std::string>{"passwd"});
    if (reader >= 0) {
      size_t drained = 0;
      char buf[4096];
      for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) drained += static_cast<size_t>(n);
      EXPECT_EQ(drained, held) << "the door wrote into the FIFO";
      ::close(reader);
      ::close(writer);
    }
  });
}

// The line that matters most: a caller's request the full disk would not
// take, with the log file on that disk too.
TEST(SysopLog, ARequestLostToAFullDiskIsInTheSystemLog) {
  if (const std::string why = SystemLog::unavailable(); !why.empty()) GTEST_SKIP() << why;
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  node.write("DOOR.SYS", doorSys("J\x94RG DOE"));
  SystemLog log;
  const std::string setUp =
      "mkdir board; mount -t tmpfs -o size=256k tmpfs board; cp INFO.ANS REQUEST.ANS REQ.DAT WISH.CFG DOOR.SYS board; "
      "cd board; head -c 1048576 /dev/zero > filler || true";
  DoorProcess door(node.path(), log.args(setUp, {"--log=sysop.log", "DOOR.SYS"}), log.launch());
  ASSERT_TRUE(reachDescribe(door, node, "caf\x82 for all")) << door.received() << door.errors();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();

  const std::string lost = "; by J\xc3\xb6rg Doe: caf\xc3\xa9 for all";
  const std::vector<std::string> got = log.until(lost);
  // The monitor, which has no room either, says so in between.
  ASSERT_GE(got.size(), 2u) << joined(got) << door.errors();
  EXPECT_NE(got.front().find("]: cannot append to sysop.log: No space left on device"), std::string::npos) << got[0];
  EXPECT_NE(got.back().find("ended by the error trap: request not saved ("), std::string::npos) << got.back();
  EXPECT_NE(got.back().find(lost), std::string::npos) << got.back();
}

}  // namespace
}  // namespace wishlizt::e2e
