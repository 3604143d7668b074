/*
 * Starts the door binary as a child process, with one end of a socketpair or pty on its standard
 * streams, and holds the other end, so that a test can type, read and hang up as the caller. What
 * the door writes gathers in one buffer, and a mark in it moves past each match, so texts have to
 * be waited for in the order they arrive. The exit status is kept once the child is reaped, and
 * later calls rely on that to leave the process id alone. Around this stand builders for the node
 * folder and its drop files, a monitor client that plays the sysop, and a tmux pane driven through
 * shell commands.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "board/board.h"
#include "platform/linux/monitor/client.h"
#include "platform/linux/monitor/folder.h"

namespace wishlizt::e2e {

namespace fs = std::filesystem;

NodeFolder::NodeFolder() {
  std::string templ = (fs::temp_directory_path() / "wishlizt-node-XXXXXX").string();
  // mkdtemp() writes the unique name over the Xs in place, so it needs the string's own writable
  // buffer.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
}

NodeFolder::~NodeFolder() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which matters in a destructor.
  fs::remove_all(dir_, ec);
}

void NodeFolder::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, the same as an empty one; names() tells the two apart.
std::string NodeFolder::read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void NodeFolder::installDemo() const {
  for (const char* name : {"INFO.ANS", "REQUEST.ANS", "REQ.DAT", "WISH.CFG"}) {
    fs::copy_file(fs::path(WISHLIZT_DATA_DIR) / name, dir_ / name, fs::copy_options::overwrite_existing);
  }
}

std::set<std::string> NodeFolder::names() const {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
  return out;
}

std::string doorSys(std::string_view userName, int minutes, std::string_view level, std::string_view graphics) {
  const std::string lines[20] = {"COM1:",
                                 "2400",
                                 "8",
                                 "1",
                                 "19200",
                                 "Y",
                                 "Y",
                                 "Y",
                                 "Y",
                                 std::string(userName),
                                 "Somewhere",
                                 "555-0100",
                                 "555-0101",
                                 "SECRET",
                                 std::string(level),
                                 "3",
                                 "12/23/26",
                                 std::to_string(minutes * 60),
                                 std::to_string(minutes),
                                 std::string(graphics)};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string door32Sys(int commType, int handle, std::string_view userName, int minutes, int node) {
  const std::string lines[11] = {std::to_string(commType),
                                 std::to_string(handle),
                                 "38400",
                                 "Test Board",
                                 "5",
                                 std::string(userName),
                                 "",
                                 "10",
                                 std::to_string(minutes),
                                 "1",
                                 std::to_string(node)};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string dorinfo(std::string_view firstName, std::string_view lastName, std::string_view graphics,
                    std::string_view level, int minutes) {
  // The caller's name takes two lines here, 7 and 8, where the other drop files have it on one.
  const std::string lines[12] = {"ZYNTH BBS",
                                 "SYSOP",
                                 "PERSON",
                                 "COM1",
                                 "2400 BAUD,N,8,1",
                                 "0",
                                 std::string(firstName),
                                 std::string(lastName),
                                 "SPRINGFIELD",
                                 std::string(graphics),
                                 std::string(level),
                                 std::to_string(minutes)};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string sampleRequests() {
  // A row is two lines, author before text: the first is "Author 1", then "A1".
  std::string out;
  for (int k = 1; k <= 11; ++k) out += "Author " + std::to_string(k) + "\r\nA" + std::to_string(k) + "\r\n";
  return out;
}

std::string sampleRequestsAfterAdding(std::string_view author, std::string_view text) {
  // Cutting at the second row drops the first, so ten old rows and the new one make eleven again.
  const std::string all = sampleRequests();
  return all.substr(all.find("Author 2\r\n")) + std::string(author) + "\r\n" + std::string(text) + "\r\n";
}

void setUpBoard(const NodeFolder& node) {
  node.installDemo();
  // Has to follow installDemo(), which would overwrite these rows with the demo's REQ.DAT.
  node.write("REQ.DAT", sampleRequests());
}

void setUpCall(const NodeFolder& node, std::string_view userName, int minutes) {
  setUpBoard(node);
  node.write("DOOR.SYS", doorSys(userName, minutes));
}

std::string logArg(const NodeFolder& node) { return "--log=" + (node.path() / "sysop.log").string(); }

DoorProcess::DoorProcess(const fs::path& folder, const std::vector<std::string>& args, Line line)
    : DoorProcess(folder, args, [line] {
        Launch launch;
        launch.line = line;
        return launch;
      }()) {}

DoorProcess::DoorProcess(const fs::path& folder, const std::vector<std::string>& args, const Launch& launch) {
  const Line line = launch.line;
  int ours = -1, theirs = -1;
  if (line == Line::SocketPair) {
    int sv[2];
    // Close-on-exec keeps the door from inheriting `ours`. With a copy of the caller's end in its
    // own hands it would never see the caller hang up. The copies dup2() makes on 0, 1 and 2 lose
    // the flag and so survive the exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair failed");
    ours = sv[0];
    theirs = sv[1];
  } else {
    // A cooked pty, as boards often leave it; the door must make it raw.
    if (openpty(&ours, &theirs, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    // openpty() takes no close-on-exec flag, so both ends get it afterwards.
    fcntl(ours, F_SETFD, FD_CLOEXEC);
    fcntl(theirs, F_SETFD, FD_CLOEXEC);
  }
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // All strings and pointer arrays are made before fork(), since a test may run several threads
  // and the child should then do little beyond system calls. The pointers lead into argv_s, so it
  // must be complete before they are taken: growing it could move the strings.
  std::vector<std::string> argv_s{launch.binary.empty() ? std::string(WISHLIZT_BINARY) : launch.binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_s.size());
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  // An entry the launch names replaces the inherited one of that name; a
  // name without "=" only removes it.
  auto named = [&launch](std::string_view entry) {
    // Without a "=" find() gives npos and substr() the whole entry. With {"TERM=ansi", "HOME"} the
    // inherited TERM and HOME are both skipped, and the second loop puts back only TERM=ansi.
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& e : launch.env) {
      if (e.substr(0, e.find('=')) == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!named(*e)) env_s.emplace_back(*e);
  }
  for (const std::string& e : launch.env) {
    if (e.find('=') != std::string::npos) env_s.push_back(e);
  }
  std::vector<char*> envp;
  envp.reserve(env_s.size());
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Each step that fails has its own status, which wait() then shows: 126 for the folder, 125
    // for the user and groups, 127 for the exec. _exit() leaves out the exit handlers and the
    // stdio buffers copied from the test.
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (line == Line::Pty) {
      // Only a session leader can take a controlling terminal, so setsid() comes before TIOCSCTTY;
      // with one, closing our end brings the door a SIGHUP. setsid() also starts a new process
      // group, as setpgid() does in the other branch, and nothingLeftBehind() needs that group's
      // id to be the door's pid.
      setsid();
      ioctl(theirs, TIOCSCTTY, 0);
    } else {
      setpgid(0, 0);
    }
    // Zero is a real limit, under which no file can grow, so only negative values mean none. The
    // limit stays in force across the exec.
    if (launch.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    auto place = [theirs](Stream how, int fd) {
      if (how == Stream::Line) {
        dup2(theirs, fd);
      } else if (how == Stream::Null) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, fd);
        close(null);
      } else {
        // The number stays free, so a file the door opens later can land on it.
        close(fd);
      }
    };
    place(launch.input, 0);
    place(launch.output, 1);
    dup2(launch.errorsOnLine ? theirs : errPipe[1], 2);
    const auto uid = static_cast<uid_t>(launch.uid);
    const auto gid = static_cast<gid_t>(launch.gid);
    // The order matters: once the user is no longer root, the groups can't be changed. The setres
    // calls set the real, effective and saved ids together, leaving no way back to root.
    if (launch.uid >= 0 && (setgroups(launch.groups.size(), launch.groups.data()) != 0 ||
                            setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)) {
      _exit(125);
    }
    ::signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The test's copies of the door's ends have to go, or the line and the error pipe would not
  // report their end when the door exits.
  close(theirs);
  close(errPipe[1]);
  fd_ = ours;
  errFd_ = errPipe[0];
  // Non-blocking, so a full line gives EAGAIN to the send loops and an empty pipe stops errors()
  // instead of holding it. Only our ends change; the door's end keeps its own mode.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
  // A status of -2 means not yet reaped. After reaping, the system may give the pid to another
  // process, which a late kill() would hit.
  if (status_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
  if (errFd_ >= 0) close(errFd_);
}

// The result tells whether the line is still open, not whether bytes came: a timeout is true as
// well. Callers who need to know compare the size of received_.
bool DoorProcess::readSome(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0) return r == 0;
  char buf[65536];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;  // end of stream (EIO on a pty whose other side has gone)
}

bool DoorProcess::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The search starts at the mark, not at the newest bytes, so a text split over two reads is
    // still found. Text before the mark doesn't count again: after "No" has matched, waiting for
    // "No" needs a second one. The buffer is searched before the clock is looked at, so a text
    // already here matches even with no time left.
    const size_t at = received_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!readSome(std::min(left, std::chrono::milliseconds(50)))) {
      if (received_.find(text, mark_) == std::string::npos) return false;
    }
  }
}

// Ends once nothing has arrived for `quiet`; each piece that comes starts that time anew, so a
// door that keeps writing keeps this reading. The mark stays where it was, and waitFor() can still
// match what was drained here.
std::string DoorProcess::drain(std::chrono::milliseconds quiet) {
  const size_t before = received_.size();
  while (true) {
    const size_t n = received_.size();
    if (!readSome(quiet) || received_.size() == n) break;
  }
  return received_.substr(before);
}

// With no deadline this returns only when all is taken or the line fails.
void DoorProcess::send(std::string_view bytes) { sendUntil(bytes, std::chrono::steady_clock::time_point::max()); }

size_t DoorProcess::sendUntil(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    // A door that has dropped the line fails the test, not ends it.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // A pty is no socket, so send() fails with ENOTSOCK and write() takes over.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Waits for room at most 100 ms at a time, so the deadline can be passed by about that much.
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      readSome(std::chrono::milliseconds(0));  // keep the door from blocking on its output
    } else {
      break;
    }
  }
  return done;
}

// The loop of sendUntil() without its read: the door's output piles up until its line is full.
// After hangUp() it sends nothing and returns 0. The shorter wait of 20 ms suits callers who pass
// deadlines only 100 ms away.
size_t DoorProcess::sendNeverReading(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size() && fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    // A line the door has dropped must not end the test with SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 20);
    } else {
      break;  // the line is gone
    }
  }
  return done;
}

void DoorProcess::hangUp() {
  // A socketpair then shows the door an end of stream, a pty a hang-up. What was received before
  // stays readable, and readSome() returns false from here on.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void DoorProcess::signal(int sig) {
  if (pid_ > 0 && status_ == -2) kill(pid_, sig);
}

// The first result is kept, so later calls return it at once, the -1 of a killed door included.
// After a hang-up readSome() returns without waiting, and the sleep at the foot of the loop keeps
// it from spinning.
int DoorProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ != -2) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      // Blocks until the killed door is reaped, so no zombie stays behind.
      waitpid(pid_, nullptr, 0);
      status_ = -1;
      return status_;
    }
    // Keep reading so a door writing to a full socket is not stalled.
    if (!readSome(std::chrono::milliseconds(10))) usleep(10000);
  }
}

const std::string& DoorProcess::errors() {
  char buf[4096];
  for (;;) {
    // Stops at an empty pipe as well as at its end, so before wait() the text may be incomplete.
    // Later calls add to what was read earlier.
    const ssize_t n = read(errFd_, buf, sizeof buf);
    if (n <= 0) break;
    stderr_.append(buf, static_cast<size_t>(n));
  }
  return stderr_;
}

bool DoorProcess::nothingLeftBehind() const {
  if (pid_ <= 0) return true;
  // Signal 0 delivers nothing and only asks whether the group has a member. ESRCH alone means
  // none: EPERM would mean processes of another user. A door not yet reaped still counts as a
  // member, hence wait() first.
  return kill(-pid_, 0) != 0 && errno == ESRCH;
}

long DoorProcess::peakMemoryKb() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // From "VmHWM:     5120 kB" the six characters of the label are skipped; strtol() passes the
    // blanks and stops at the unit, giving 5120. An ended door not yet reaped has no such line and
    // gives -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

bool DoorProcess::exited() const {
  if (status_ != -2) return true;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The process name stands in parentheses and may itself hold blanks or a ")", so the last one is
  // sought. The state letter is two places on: in "812 (door) Z 1" the parenthesis is at 9 and the
  // Z at 11. An unreadable file, as after reaping, counts as ended.
  const size_t name = stat.rfind(')');
  return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

bool waitForInfoScreen(DoorProcess& door, const NodeFolder& node) {
  const std::string info = node.read("INFO.ANS");
  // The last 12 bytes of the file stand for its end, and the mark makes them count only after the
  // prompt. INFO.ANS must hold at least 12 bytes, or substr() throws.
  if (!door.waitFor("Press S to Stop or P to Pause") || !door.waitFor(info.substr(info.size() - 12))) return false;
  door.drain(150ms);  // the door's last look for a stop key comes after the last piece
  return true;
}

bool reachDescribe(DoorProcess& door, const NodeFolder& node, std::string_view text) {
  if (!waitForInfoScreen(door, node)) return false;
  door.send("\r");
  // The bar's No is drawn last, when the door reads the keys for it.
  if (!door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) return false;
  // The space moves the bar from No to Yes and Enter takes it.
  door.send(" \r");
  if (!door.waitFor("Describe your request: ")) return false;
  if (text.empty()) return true;
  door.send(text);
  return door.waitFor(text);
}

int takeTimeUntilTheEnd(DoorProcess& door, const NodeFolder& node, int most) {
  const fs::path socket = node.path() / ".wishlizt" / monitor::socketName(door.pid());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::error_code ec;
  // The socket appears some time after the door starts, so connecting at once could come too
  // early.
  while (!fs::exists(socket, ec) && !door.exited() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::string why;
  std::unique_ptr<MonitorConnection> watcher =
      MonitorConnection::connect(node.path().string(), kBoardIdentity.monitorFolder, door.pid(), why);
  // Being connected is not enough: keys are sent only once the watcher holds the keyboard.
  if (watcher == nullptr || !watcher->receiveUntil([](const MonitorConnection& m) { return m.hasControl(); }, 5000)) {
    return door.exited() ? 0 : -1;
  }
  constexpr uint8_t kAltMinus = 130;
  // The key is a NUL followed by its code, and the same code negated, -130, as the number. That is
  // taken from the unsigned constant, because 130 may not fit a char.
  const ConsoleKey altMinus{std::string{'\0', static_cast<char>(kAltMinus)}, static_cast<int16_t>(-kAltMinus), true};
  auto ended = [&door](const MonitorConnection& m) {
    // Both signs are needed, since the door can be gone before the frame with its notice reaches
    // the watcher.
    if (door.exited()) return true;
    const monitor::ScreenState& s = m.screen();
    for (int r = 1; r <= kScreenRows; ++r) {
      if (monitor::rowText(s, r, 1, kScreenCols).find("Time Limit Exceeded") != std::string::npos) return true;
    }
    return false;
  };
  int presses = 0;
  // A press, then the frames it brings, so the door has acted on it before
  // the next.
  while (!ended(*watcher) && presses < most && watcher->sendKey(altMinus)) {
    ++presses;
    // Returns early when the end shows. At 50 ms a press, the default of 200 presses waits about
    // 10 seconds at most.
    watcher->receiveUntil(ended, 50);
  }
  // The loop also stops when the presses run out or a key can't be sent; a send that failed
  // because the door had ended is still a success.
  if (!ended(*watcher)) return -1;
  // The line is still not read while the door finishes.
  const auto gone = std::chrono::steady_clock::now() + 10s;
  while (!door.exited() && std::chrono::steady_clock::now() < gone) {
    // Taking the frames keeps the monitor's connection from filling up while the door finishes;
    // the sleep keeps a receive() that returns false from spinning the loop.
    if (!watcher->receive(50)) std::this_thread::sleep_for(10ms);
  }
  return door.exited() ? presses : -1;
}

namespace {

// Within single quotes the shell treats nothing as special but the quote itself, which is written
// by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// The command's exit status is dropped, so a failure looks like a command that printed nothing.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

bool TmuxPane::available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(const std::string& command) {
  static int serial = 0;
  // The pid and the serial number give each pane a server of its own, so the destructor's
  // kill-server ends no other session. The user's tmux settings are kept out by -f /dev/null. The
  // blank at the end is needed, as subcommands are appended directly.
  tmux_ = "tmux -L wishlizt-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + " -f /dev/null ";
  const std::string start = tmux_ + "new-session -d -x 80 -y 25 " + shellQuoted(command);
  if (std::system(start.c_str()) != 0) throw std::runtime_error("tmux would not start: " + start);
}

TmuxPane::~TmuxPane() { (void)std::system((tmux_ + "kill-server >/dev/null 2>&1").c_str()); }

// The keys reach the shell unquoted, so that "-l text" splits into two arguments; the caller has
// to quote anything the shell would treat as special.
void TmuxPane::sendKeys(const std::string& keys) const {
  (void)std::system((tmux_ + "send-keys " + keys + " >/dev/null 2>&1").c_str());
}

std::string TmuxPane::capture() const { return commandOutput(tmux_ + "capture-pane -p 2>/dev/null"); }

// Unlike DoorProcess::waitFor() this keeps no mark: it matches whatever the pane shows now, old
// text too, and misses text that came and went between two looks or breaks across rows.
bool TmuxPane::waitFor(std::string_view text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string TmuxPane::format(const std::string& formatText) const {
  std::string out = commandOutput(tmux_ + "display-message -p " + shellQuoted(formatText) + " 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Gives 0 when tmux prints nothing, as when its server has gone.
pid_t TmuxPane::shellPid() const { return static_cast<pid_t>(std::strtol(format("#{pane_pid}").c_str(), nullptr, 10)); }

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  // The kernel keeps this list per thread, and this is the main thread's: children started by
  // other threads are not in it. A process that has gone gives an empty result.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long child;
  while (in >> child) out.push_back(static_cast<pid_t>(child));
  return out;
}

}  // namespace wishlizt::e2e
