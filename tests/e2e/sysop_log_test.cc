// The sysop's log on the real binary, with the caller on one pty as its
// standard streams: what fails reaches the --log file, standard error of
// its own, or the system log, and never the caller's terminal.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
      SCOPED_TRACE(std::string(f.what) + (errorsOnLine ? ", standard error on the caller's pty" : ", standard error of its own"));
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

      EXPECT_EQ(door.received().find("wishlizt"), std::string::npos) << door.received();
      EXPECT_EQ(door.received().find(node.path().filename().string()), std::string::npos) << door.received();
      EXPECT_EQ(door.received().find(f.logged), std::string::npos) << door.received();
      if (std::string(f.dropFile) != "DOOR.SYS") {
        EXPECT_EQ(door.received(), "");
      }
      if (errorsOnLine) {
        EXPECT_EQ(door.errors(), "");
      } else {
        EXPECT_EQ(door.errors(), "wishlizt: " + logged[0].substr(line + 3) + "\n");
      }
    }
  }
}

// syslog(3) speaks to /dev/log alone. In a user and mount namespace of its
// own the door finds a folder of the test's there, with the test's socket
// as its log; nothing of the machine changes.
TEST(SysopLog, TheSystemLogGetsTheLineWithItsIdentPidAndPriority) {
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare is not installed";
  if (testing::runProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0) {
    GTEST_SKIP() << "no user namespaces here: the system log cannot be stood in for";
  }
  NodeFolder node;
  NodeFolder dev;
  node.write("caller.txt", "x\r\n");
  struct Socket {
    int fd;
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
  } const logSocket{socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  const int listener = logSocket.fd;
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dev.path() / "log").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::permissions(dev.path(), fs::perms(0755));

  timeval wait{5, 0};
  setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // The system log, and a --log file that cannot be written, which must not
  // swallow the line either.
  for (const std::string& logOption : {std::string(), "--log=" + (node.path() / "no-such-folder" / "x.log").string()}) {
    SCOPED_TRACE(logOption);
    Launch launch;
    launch.binary = "/usr/bin/unshare";
    std::vector<std::string> args{"-rm", "sh", "-c", "mount --bind \"$0\" /dev && exec \"$@\"", dev.path().string(),
                                  WISHLIZT_BINARY};
    if (!logOption.empty()) args.push_back(logOption);
    args.push_back("caller.txt");
    DoorProcess door(node.path(), args, launch);
    EXPECT_EQ(door.wait(), 0) << door.errors();
    const std::string tag = " wishlizt[" + std::to_string(door.pid()) + "]: ";

    std::vector<std::string> got;
    char buf[2048];
    for (size_t want = logOption.empty() ? 1 : 2; got.size() < want;) {
      const ssize_t n = recv(listener, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << "nothing more reached the log socket; " << door.errors();
      got.emplace_back(buf, static_cast<size_t>(n));
    }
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
    EXPECT_NE(got.back().find(": drop file caller.txt: its name is none of the kinds"), std::string::npos) << got.back();
  }
}

}  // namespace
}  // namespace wishlizt::e2e
