// Runs the real door binary as a board would: in a node folder, with the
// caller on its standard streams, and plays the caller's side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wishlizt::e2e {

using namespace std::chrono_literals;

// A scratch node folder, removed with everything in it at the end.
class NodeFolder {
 public:
  NodeFolder();
  ~NodeFolder();
  NodeFolder(const NodeFolder&) = delete;
  NodeFolder& operator=(const NodeFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  // INFO.ANS, REQUEST.ANS, REQ.DAT and WISH.CFG of the demo board.
  void installDemo() const;
  // The names of the entries in the folder.
  std::set<std::string> names() const;

 private:
  std::filesystem::path dir_;
};

// A DOOR.SYS for one caller; lines end in CR LF.
std::string doorSys(std::string_view userName, int minutes = 20, std::string_view level = "10",
                    std::string_view graphics = "GR");
// A DOOR32.SYS for one caller: comm type 0 local, 1 serial, 2 telnet, and
// the line's descriptor.
std::string door32Sys(int commType, int handle, std::string_view userName = "JANE DOE", int minutes = 20, int node = 1);
// A DORINFO1.DEF for one caller; graphics "2" is AVATAR, "1" ANSI.
std::string dorinfo(std::string_view firstName, std::string_view lastName, std::string_view graphics = "2",
                    std::string_view level = "10", int minutes = 20);
// REQ.DAT with rows "A1".."A11" by "Author 1".."Author 11".
std::string sampleRequests();
// sampleRequests() after one add: the oldest row gone, `text` by `author`
// last.
std::string sampleRequestsAfterAdding(std::string_view author, std::string_view text);
// "--log=" the node folder's sysop.log, to go before the drop file.
std::string logArg(const NodeFolder& node);

// The demo board with sampleRequests() as its REQ.DAT.
void setUpBoard(const NodeFolder& node);
// setUpBoard() and a DOOR.SYS for one caller, as most calls start.
void setUpCall(const NodeFolder& node, std::string_view userName, int minutes = 20);

enum class Line { SocketPair, Pty };
// What one of the door's standard streams is: the caller's line, closed, or
// /dev/null.
enum class Stream { Line, Closed, Null };

// How the board starts the door, beyond the line.
struct Launch {
  Line line = Line::SocketPair;
  // RLIMIT_FSIZE in bytes for the door, as a full disk would stop it; -1 none.
  long long fileSizeLimit = -1;
  // "NAME=value" entries set in the door's environment; "NAME" unsets it.
  std::vector<std::string> env;
  // Another door binary than this build's, e.g. an installed one.
  std::string binary;
  // Standard error is the caller's line too, as boards on a pty leave it;
  // errors() then has nothing.
  bool errorsOnLine = false;
  Stream input = Stream::Line, output = Stream::Line;
  // The user, group and supplementary groups the door runs as (the test
  // must be root, the folder must let that user in); a uid of -1 keeps
  // the test's own.
  int uid = -1, gid = -1;
  std::vector<gid_t> groups;
};

class DoorProcess {
 public:
  DoorProcess(const std::filesystem::path& folder, const std::vector<std::string>& args, Line line = Line::SocketPair);
  // The door leads a process group of its own, so what it leaves behind can
  // be found.
  DoorProcess(const std::filesystem::path& folder, const std::vector<std::string>& args, const Launch& launch);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads until what arrived since the last match holds `text`; false on
  // timeout or end of stream.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 5s);
  void send(std::string_view bytes);
  // As much of `bytes` as the door takes before `deadline`; the count sent.
  size_t sendUntil(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // As much of `bytes` as the door takes before `deadline`, reading nothing
  // back: a caller who never reads.
  size_t sendNeverReading(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // The caller drops the line: our end closes.
  void hangUp();
  void signal(int sig);
  // The exit status, or -1 when it has not ended within the timeout (then
  // it is killed), or 128 + signal when a signal ended it.
  int wait(std::chrono::milliseconds timeout = 5s);
  // Everything the caller has received so far.
  const std::string& received() const { return received_; }
  std::string drain(std::chrono::milliseconds quiet = 200ms);
  pid_t pid() const { return pid_; }
  const std::string& errors();
  // After wait(): true when no process of the door's group is left.
  bool nothingLeftBehind() const;
  // The door's peak resident memory (VmHWM) in kB while it runs, -1 when gone.
  long peakMemoryKb() const;
  // The door has ended (wait() has its status at once), without reaping it.
  bool exited() const;

 private:
  bool readSome(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int fd_ = -1;
  int errFd_ = -1;
  std::string received_;
  std::string stderr_;
  size_t mark_ = 0;
  int status_ = -2;
};

// Keys typed while a screen file is still going out are taken by its
// pause/stop check, so a caller waits for the whole of INFO.ANS and for the
// door's last look for a stop key before typing.
bool waitForInfoScreen(DoorProcess& door, const NodeFolder& node);

// From the info screen over the bar's Yes to "Describe your request: ",
// then `text` typed and echoed, without the Enter that stores it; false
// when a step did not come.
bool reachDescribe(DoorProcess& door, const NodeFolder& node, std::string_view text = {});

// The sysop at the monitor of a headless run presses ALT-minus, which
// takes some of the caller's time away, until the door's own time limit
// ends the call (its notice reaches the watcher, or the door ends), at most
// `most` times: the time-up path in seconds, not the caller's minutes.
// The caller's line is not read meanwhile, and the door is left to end on
// its own. The presses sent (0 when the door had ended before the first),
// or -1 when no watcher got the keyboard, the presses did not bring the
// end, or the door did not go.
int takeTimeUntilTheEnd(DoorProcess& door, const NodeFolder& node, int most = 200);

// Runs `body` for every one of `cases` at once, each in a thread of its
// own, so that independent door runs do not wait out each other's ends.
// The lines must be socketpairs: a pty's ends are not opened close-on-exec
// at once, and another thread's door could keep one.
template <typename Cases, typename Body>
void eachAtOnce(const Cases& cases, const Body& body) {
  std::vector<std::thread> runs;
  for (const auto& c : cases) runs.emplace_back([&body, &c] { body(c); });
  for (std::thread& t : runs) t.join();
}

// The real console in a tmux pane of its own server, 80 x 25.
class TmuxPane {
 public:
  static bool available();
  // Runs `command` through the pane's shell.
  explicit TmuxPane(const std::string& command);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // tmux send-keys arguments, e.g. "Enter" or "-l text".
  void sendKeys(const std::string& keys) const;
  std::string capture() const;
  // Polls the pane until it shows `text`; false on timeout.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 10s) const;
  // A tmux format about the pane, e.g. "#{alternate_on}".
  std::string format(const std::string& formatText) const;
  pid_t shellPid() const;

 private:
  std::string tmux_;
};

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace wishlizt::e2e
