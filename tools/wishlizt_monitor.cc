// wishlizt-monitor: the sysop's view of the headless door runs started in
// the current folder. Without an argument it lists them; with a pid or a
// node number it shows that run's local screen and types on its keyboard.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/monitor/client.h"

namespace {

using wishlizt::ConsoleKey;
using wishlizt::MonitorConnection;

// The monitor folder the board's runs offer themselves in (its identity's).
constexpr std::string_view kFolder = ".wishlizt";

constexpr const char* kUsage = "usage: wishlizt-monitor [PID | NODE]\n"
                               "  without an argument: lists the door runs of the current folder\n"
                               "  with one: shows that run's local screen; keys go to the door as the node's own\n"
                               "    ALT-C chat, ALT-H hang up, ALT-X or ALT-R end the door,\n"
                               "    ALT-minus and ALT-equals take and give time, ALT-D detach (the door goes on)\n"
                               "    on a stdio board ALT-H ends the door, and the board decides about the caller\n"
                               "  --version: prints the name and version\n";

constexpr uint8_t kAltDScan = 32;
constexpr const char* kKeysNotice = "ALT-C chat  ALT-H hang up  ALT-X end  ALT-= ALT-- time  ALT-D detach";
// Where the door cannot drop the caller's line (a stdio board's pty).
constexpr const char* kStdioKeysNotice =
    "ALT-C chat  ALT-H end (board decides)  ALT-X end  ALT-= ALT-- time  ALT-D detach";
constexpr const char* kWatchingNotice = "Watching only: another monitor has the keys.  ALT-D detaches.";

// Of a type that a signal handler may write; the watch loop looks at it on each pass.
volatile sig_atomic_t gStop = 0;
// Sets only the flag, so that the loop ends in the normal way and the terminal is put back before
// the program leaves.
extern "C" void noteStop(int) { gStop = 1; }

// A caller's name as the sysop's terminal can show it, control bytes
// included, without letting any of them act on the terminal.
std::string shown(const std::string& cp437, bool utf8) {
  std::string out;
  for (const char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (utf8) out += wishlizt::cp437ToUtf8(b);
    else out.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
  }
  return out;
}

// A listing column: one glyph per byte, cut or padded to the width.
std::string column(const std::string& cp437, size_t width, bool utf8) {
  // Cut and measured before the conversion, since one glyph may take several bytes in UTF-8. The
  // extra blank parts the columns even when the text fills its width: "-" at width 5 gives 6
  // columns.
  const std::string text = cp437.substr(0, width);
  return shown(text, utf8) + std::string(width - text.size() + 1, ' ');
}

int list(bool utf8) {
  std::string why;
  const std::vector<wishlizt::RunListing> runs = wishlizt::listRuns(".", kFolder, why);
  if (!why.empty()) {
    std::cerr << "wishlizt-monitor: " << why << "\n";
    return 1;
  }
  if (runs.empty()) {
    std::cout << "No door runs offer a monitor in this folder.\n";
    return 0;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::cout << "NODE  CALLER                     LEFT      ON       PID\n";
  for (const wishlizt::RunListing& r : runs) {
    const std::string& node = r.status.record.node;
    std::cout << column(node.empty() ? "-" : node, 5, utf8) << column(r.status.record.callerName, 26, utf8)
              << column(r.elsewhere ? "-" : wishlizt::minutesColumn(r.clock), 9, utf8)
              << column(wishlizt::durationColumn(now - r.status.started), 8, utf8) << r.status.pid;
    // Its machine's own monitor watches it: the socket reaches no further.
    if (r.elsewhere) std::cout << " on " << shown(r.status.host.empty() ? "another machine" : r.status.host, utf8);
    std::cout << "\n";
  }
  return 0;
}

// The run's pid, and whether its hang-up key reaches the caller.
pid_t chooseRun(const std::string& arg, bool& hangUpDropsCaller, std::string& why) {
  const std::vector<wishlizt::RunListing> runs = wishlizt::listRuns(".", kFolder, why);
  if (!why.empty()) return 0;
  const pid_t pid = wishlizt::findRun(runs, arg);
  if (pid < 0) why = "more than one door run is on node " + arg + ": give its pid";
  else if (pid == 0) why = "no door run " + arg + " (pid or node) offers a monitor in this folder";
  if (pid == 0) {
    const pid_t there = wishlizt::findRun(runs, arg, true);
    for (const wishlizt::RunListing& r : runs) {
      if (there <= 0 || !r.elsewhere || r.status.pid != there) continue;
      why = "door run " + arg + " is on " + shown(r.status.host.empty() ? "another machine" : r.status.host, false) +
            ": watch it from there";
    }
  }
  for (const wishlizt::RunListing& r : runs) {
    if (r.status.pid == pid) hangUpDropsCaller = r.status.hangUpDropsCaller;
  }
  return pid;
}

int watch(const std::string& arg) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "wishlizt-monitor: watching a door run needs a terminal\n";
    return 1;
  }
  std::string why;
  bool hangUpDropsCaller = true;
  const pid_t pid = chooseRun(arg, hangUpDropsCaller, why);
  if (pid <= 0) {
    std::cerr << "wishlizt-monitor: " << why << "\n";
    return 1;
  }
  std::unique_ptr<MonitorConnection> door = MonitorConnection::connect(".", kFolder, pid, why);
  if (door == nullptr) {
    std::cerr << "wishlizt-monitor: " << why << "\n";
    return 1;
  }
  wishlizt::LinuxConsole console;
  if (!console.startDisplay()) {
    std::cerr << "wishlizt-monitor: this terminal cannot be drawn on\n";
    return 1;
  }

  struct sigaction stop{};
  stop.sa_handler = noteStop;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &stop, nullptr);
  // The watcher sleeps until the door, the keyboard or a signal stirs, with
  // no timeout of its own. These signals are let in only during the wait,
  // so one that comes just before it still ends the sleep; a resize reaches
  // the terminal library's handler there and comes back as a key.
  sigset_t wake, waitMask;
  sigemptyset(&wake);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigaddset(&wake, sig);
  sigprocmask(SIG_BLOCK, &wake, &waitMask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigdelset(&waitMask, sig);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  const char* keysNotice = hangUpDropsCaller ? kKeysNotice : kStdioKeysNotice;
  bool control = false;
  console.setNotice(kWatchingNotice);
  const char* ending = nullptr;
  uint64_t framesShown = 0;
  while (ending == nullptr) {
    if (gStop) {
      ending = "stopped; the door run goes on.";
      break;
    }
    pollfd fds[1 + wishlizt::LinuxConsole::kMaxPollFds] = {{door->fd(), POLLIN, 0}};
    const size_t keyboard = console.pollFds(fds + 1, wishlizt::LinuxConsole::kMaxPollFds);
    if (ppoll(fds, 1 + keyboard, nullptr, &waitMask) < 0) {
      for (pollfd& p : fds) p.revents = 0;
    }
    console.afterWait(fds + 1, keyboard);
    if (console.keyboardGone()) {
      ending = "the terminal went away; the door run goes on.";
      break;
    }
    if (!door->receive(0)) {
      ending = "the door run has ended.";
    }
    if (door->hasControl() != control) {
      control = door->hasControl();
      console.setNotice(control ? keysNotice : kWatchingNotice);
    }
    for (const std::string& n : door->takeNotices()) console.setNotice(n);
    if (door->frames() != framesShown) {
      framesShown = door->frames();
      console.screen() = door->screen().cells;
      console.setCursorVisible(door->screen().cursorVisible);
      console.placeCursor(door->screen().cursorRow, door->screen().cursorCol);
    }
    ConsoleKey key;
    while (ending == nullptr && console.takeKey(key)) {
      if (key.alt && key.scan == -kAltDScan) {
        ending = "detached; the door run goes on.";
        break;
      }
      if (!door->sendKey(key)) ending = "the door run has ended.";
      console.setNotice(control ? keysNotice : kWatchingNotice);
    }
    console.present();
  }
  console.stopDisplay();
  std::cerr << "wishlizt-monitor: door run " << pid << ": " << ending << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  // Asked after setlocale, as the codeset is that of the locale in force.
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (argc == 1) return list(utf8);
  const std::string arg = argv[1];
  if (argc == 2 && arg == "--version") {
    std::cout << "wishlizt-monitor " << WISHLIZT_VERSION << "\n";
    return 0;
  }
  if (argc > 2 || arg == "-h" || arg == "--help") {
    std::cerr << kUsage;
    return argc > 2 ? 1 : 0;
  }
  return watch(arg);
}
