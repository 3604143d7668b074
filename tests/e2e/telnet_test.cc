// Telnet callers with public tools: the telnet client through a socat
// listener that starts the door on a pty, and a caller on a TCP socket the
// door inherits through DOOR32.SYS.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "support/link_io.h"

namespace wishlizt::e2e {
namespace {

const std::string kNodeScript = std::string(WISHLIZT_DATA_DIR) + "/../tools/socat-node.sh";

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A port nobody listens on just now.
uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t size = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "no free port";
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

// Whether something listens on the loopback port, from /proc, so that asking
// starts no door.
bool listening(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.size() > 5 && local.substr(local.size() - 5) == want && state == "0A") return true;
  }
  return false;
}

// A listener of our own, in a process group of its own with the callers it
// forks, ended with all of them.
class Listener {
 public:
  explicit Listener(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~Listener() {
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  pid_t pid_ = -1;
};

// What the sysop guide's recipe gives anyone: socat on a TCP port, a pty per
// connection, the node script writing DOOR.SYS, and the telnet client.
TEST(TelnetRecipe, TelnetClientThroughSocatAddsARequest) {
  for (const char* tool : {"socat", "telnet", "tmux", "timeout"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (make deps installs it)";
  }
  NodeFolder board;
  setUpBoard(board);
  const uint16_t port = freePort();
  Listener socat(
      {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
       "EXEC:" + kNodeScript + " " + board.path().string() + " " + WISHLIZT_BINARY + ",pty,raw,echo=0,setsid,ctty"});
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!listening(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(listening(port)) << "socat did not listen on " << port;

  TmuxPane pane("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60");
  ASSERT_TRUE(pane.waitFor("Press ENTER to see the wishes")) << pane.capture();
  std::this_thread::sleep_for(500ms);  // the door's last look for a stop key
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("Want to add a request?")) << pane.capture();
  pane.sendKeys("Right");
  ASSERT_TRUE(pane.waitFor("[ Yes ]")) << pane.capture();
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("Describe your request:")) << pane.capture();
  pane.sendKeys("-l 'A wish by telnet'");
  ASSERT_TRUE(pane.waitFor("A wish by telnet")) << "the door echoes in character mode\n" << pane.capture();
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("Connection closed by foreign host.")) << pane.capture();
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Guest 127.0.0.1", "A wish by telnet"));
}

// The same recipe with the door started as --charset=auto, in a tmux pane,
// which takes UTF-8: the door asks the terminal and draws in UTF-8.
TEST(TelnetRecipe, Utf8TerminalWithAutoSeesTheGlyphsAndErases) {
  for (const char* tool : {"socat", "telnet", "tmux", "timeout"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (make deps installs it)";
  }
  NodeFolder board;
  setUpBoard(board);
  // The door as a launcher names it, the option in front.
  NodeFolder tools;
  tools.write("door", "#!/bin/sh\nexec '" + std::string(WISHLIZT_BINARY) + "' --charset=auto \"$@\"\n");
  std::filesystem::permissions(tools.path() / "door", std::filesystem::perms::owner_all);
  const uint16_t port = freePort();
  Listener socat({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                  "EXEC:" + kNodeScript + " " + board.path().string() + " " + (tools.path() / "door").string() +
                      ",pty,raw,echo=0,setsid,ctty"});
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!listening(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(listening(port)) << "socat did not listen on " << port;

  TmuxPane pane("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60");
  ASSERT_TRUE(pane.waitFor("Press ENTER to see the wishes")) << pane.capture();
  for (const char* glyph : {"╔═", "═╗", "░", "▒", "▓", "█", "▄"}) {
    EXPECT_TRUE(pane.waitFor(glyph, 2s)) << glyph << "\n" << pane.capture();
  }
  std::this_thread::sleep_for(500ms);  // the door's last look for a stop key
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("[◄, ►, SPACE]")) << pane.capture();
  for (const char* glyph : {"╔═", "║", "╚", "░"}) EXPECT_NE(pane.capture().find(glyph), std::string::npos) << glyph;
  pane.sendKeys("Right");
  ASSERT_TRUE(pane.waitFor("[ Yes ]")) << pane.capture();
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("Describe your request:")) << pane.capture();
  pane.sendKeys("-l 'Cafxx'");
  ASSERT_TRUE(pane.waitFor("Cafxx")) << pane.capture();
  // tmux sends DEL for Backspace, as xterm does.
  pane.sendKeys("BSpace BSpace Left");
  pane.sendKeys("-l 'é'");
  ASSERT_TRUE(pane.waitFor("Describe your request: Café")) << "Backspace erased, the arrow did nothing\n"
                                                           << pane.capture();
  pane.sendKeys("Enter");
  ASSERT_TRUE(pane.waitFor("Connection closed by foreign host.")) << pane.capture();
  EXPECT_EQ(board.read("REQ.DAT"), sampleRequestsAfterAdding("Guest 127.0.0.1", "Caf\x82"));
}

std::string b(std::initializer_list<int> bytes) { return testing::byteString(bytes); }

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, NOP = 241;
constexpr int ECHO_OPT = 1, SGA = 3, TTYPE = 24, NAWS = 31;

// The caller's end of the TCP connection, reading what the door sends.
struct TelnetCaller {
  int fd = -1;
  std::string wire;  // every byte received, as it came
  size_t mark = 0;

  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t at = wire.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50))) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return wire.find(text, mark) != std::string::npos;
      wire.append(buf, static_cast<size_t>(n));
    }
  }
  void drain(std::chrono::milliseconds quiet = 300ms) {
    while (waitFor("\x01never\x02", quiet)) {}
  }
  void send(const std::string& bytes) const { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

// A door started as a board hands it a telnet caller: on a TCP socket it
// inherits, named by DOOR32.SYS, with nobody on its standard streams.
struct Door32Call {
  TelnetCaller caller;
  std::unique_ptr<DoorProcess> door;

  // `callerBuffers`: the caller's socket buffers in bytes, 0 the system's.
  Door32Call(const NodeFolder& node, int minutes, int callerBuffers = 0) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t size = sizeof addr;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
    caller.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (callerBuffers > 0) {
      setsockopt(caller.fd, SOL_SOCKET, SO_SNDBUF, &callerBuffers, sizeof callerBuffers);
      setsockopt(caller.fd, SOL_SOCKET, SO_RCVBUF, &callerBuffers, sizeof callerBuffers);
    }
    EXPECT_EQ(connect(caller.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int line = accept4(listener, nullptr, nullptr, 0);  // no CLOEXEC: the door inherits it
    close(listener);
    EXPECT_GE(line, 0);

    node.write("DOOR32.SYS", door32Sys(2, line, "JANE DOE", minutes, 2));
    Launch launch;
    launch.input = launch.output = Stream::Null;
    door = std::make_unique<DoorProcess>(node.path(), std::vector<std::string>{logArg(node), "DOOR32.SYS"}, launch);
    close(line);
  }
  ~Door32Call() { close(caller.fd); }
  Door32Call(const Door32Call&) = delete;
  Door32Call& operator=(const Door32Call&) = delete;
};

TEST(Door32Socket, TelnetCallerOnAnInheritedSocket) {
  NodeFolder node;
  setUpBoard(node);
  Door32Call call(node, 20);
  TelnetCaller& caller = call.caller;

  ASSERT_TRUE(caller.waitFor(b({IAC, WILL, ECHO_OPT, IAC, WILL, SGA, IAC, DO, SGA}))) << "the offers come first";
  // Agree to the offers, and ask for two things the door does not do.
  caller.send(b({IAC, DO, ECHO_OPT, IAC, DO, SGA, IAC, WILL, SGA, IAC, WILL, TTYPE, IAC, DO, NAWS}));
  ASSERT_TRUE(caller.waitFor(node.read("INFO.ANS").substr(node.read("INFO.ANS").size() - 12))) << caller.wire;
  caller.drain();
  caller.send(b({'\r', 0}));
  ASSERT_TRUE(caller.waitFor("Want to add a request?")) << caller.wire;
  caller.send("\x1b[C");
  ASSERT_TRUE(caller.waitFor("[")) << caller.wire;
  caller.send(b({'\r', 0}));
  ASSERT_TRUE(caller.waitFor("Describe your request: ")) << caller.wire;
  caller.send("Wish " + b({IAC, IAC}) + " her" + b({IAC, NOP}) + "e" + b({'\r', 0}));
  ASSERT_TRUE(caller.waitFor("Wish " + b({IAC, IAC}) + " here")) << "the door's 255 goes out doubled";
  caller.drain();

  EXPECT_EQ(call.door->wait(), 0) << call.door->errors();
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequestsAfterAdding("Jane Doe", "Wish \xFF here"));

  // The door answered the two requests with refusals, and its offers once.
  const std::string& wire = caller.wire;
  EXPECT_NE(wire.find(b({IAC, DONT, TTYPE})), std::string::npos);
  EXPECT_NE(wire.find(b({IAC, WONT, NAWS})), std::string::npos);
  size_t offers = 0;
  for (size_t at = wire.find(b({IAC, WILL, ECHO_OPT})); at != std::string::npos;
       at = wire.find(b({IAC, WILL, ECHO_OPT}), at + 1))
    ++offers;
  EXPECT_EQ(offers, 1u);
  char c;
  EXPECT_EQ(read(caller.fd, &c, 1), 0) << "the call ended with the door";
}

// A stdio board that writes telnet's comm type with handle 0 or -1 means
// the pty it made: the door serves the caller there and the log stays
// quiet. A number that is no descriptor of the door is the board's mistake.
TEST(Door32Handles, OnlyAClosedDescriptorOtherThanZeroOrMinusOneIsWarnedOf) {
  struct Case {
    int handle;
    bool warned;
  };
  for (const Case c : {Case{-1, false}, Case{0, false}, Case{9, true}}) {
    SCOPED_TRACE("handle " + std::to_string(c.handle));
    NodeFolder node;
    setUpBoard(node);
    node.write("DOOR32.SYS", door32Sys(2, c.handle));
    DoorProcess door(node.path(), {logArg(node), "DOOR32.SYS"}, Line::Pty);
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received() << door.errors();
    EXPECT_EQ(door.received().find('\xFF'), std::string::npos) << "no telnet on the pty";
    door.hangUp();
    EXPECT_EQ(door.wait(), 0) << door.errors();
    const std::string log = node.read("sysop.log");
    const std::string warning =
        ": DOOR32.SYS line 2: handle " + std::to_string(c.handle) +
        " is not an open descriptor; the caller is looked for on the standard streams instead\n";
    EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << log;
    EXPECT_EQ(log.find("DOOR32.SYS") != std::string::npos, c.warned) << "no other line about it\n" << log;
  }
}

// A client that keeps asking for an option (each question has an answer)
// and reads nothing fills the line; the time limit still ends the call,
// which the sysop's clock key brings on in seconds.
TEST(Door32Socket, AClientThatAsksAndNeverReadsIsEndedByTheTimeLimit) {
  NodeFolder node;
  setUpBoard(node);
  // Small buffers on the client's side: its line fills in a moment.
  Door32Call call(node, 1, 65536);
  std::string questions;
  while (questions.size() < 4096) questions += b({IAC, DO, 99});
  fcntl(call.caller.fd, F_SETFL, fcntl(call.caller.fd, F_GETFL) | O_NONBLOCK);
  // Questions until the door takes no more: its line is full.
  const auto start = std::chrono::steady_clock::now();
  auto lastTaken = start;
  for (auto now = start; !call.door->exited() && now - lastTaken <= 1s && now - start < 30s;
       now = std::chrono::steady_clock::now()) {
    const ssize_t n = send(call.caller.fd, questions.data(), questions.size(), MSG_NOSIGNAL);
    if (n > 0) lastTaken = now;
    else if (errno != EAGAIN) break;
    pollfd p{call.caller.fd, POLLOUT, 0};
    poll(&p, 1, 20);
  }
  ASSERT_FALSE(call.door->exited()) << "ended before its time";
  EXPECT_GT(takeTimeUntilTheEnd(*call.door, node), 0) << "no watcher took the keyboard";
  EXPECT_EQ(call.door->wait(10s), 0) << call.door->errors();
  EXPECT_NE(node.read("sysop.log").find(": ended: the caller's time ran out"), std::string::npos)
      << node.read("sysop.log");
  EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
}

}  // namespace
}  // namespace wishlizt::e2e
