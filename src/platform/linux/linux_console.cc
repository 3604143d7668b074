// The sysop's console on Linux: the screen buffer drawn lazily through
// ncursesw, keys decoded into PC keys, the screen offered to watchers.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/monitor/endpoint.h"
#include "platform/linux/monitor/folder.h"
#include "platform/linux/monotonic.h"
#include "platform/linux/terminfo.h"

namespace wishlizt {

namespace {

constexpr int64_t kPresentIntervalNs = 1000000000 / 30;
// While output is drawn, the keyboard is read (each time costs the terminal
// library a poll and a read) once in this many looks for a key, and at
// least once in a tick of the coarse clock.
constexpr unsigned kKeyChecksPerLook = 1024;
// Keys a watcher may have queued before the door takes some.
constexpr size_t kMonitorKeyRoom = 256;
// How often output that does not wait looks for a watcher's keys.
constexpr int64_t kMonitorServiceIntervalNs = 10000000;

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// PC colour numbers (blue = 1, red = 4) in curses order (red = 1, blue = 4).
short cursesColour(int pc) {
  static constexpr std::array<short, 8> kOrder = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(kOrder[static_cast<size_t>(pc & 7)] + ((pc & 8) ? 8 : 0));
}

// Outside UTF-8, shown in place of the bytes a terminal would take as control
// codes (C0, DEL, C1: none reaches the terminal raw) and of those the
// locale cannot carry.
constexpr char kC0LookAlikes[] = " oo****.#o#oodd*><|!PS_|^v><L-^v";
constexpr char kHighLookAlikes[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
                                   "aiounNao?--24!<>###|++++++|+++++"
                                   "++++-++++++++=+++++++++++++#####"
                                   "aBGpSsutPTOd8pen=+><()/~o..vn2# ";
static_assert(sizeof kC0LookAlikes == 33 && sizeof kHighLookAlikes == 129);
static_assert(LinuxConsole::kMaxPollFds >= 1 + MonitorEndpoint::kMaxPollFds);

bool scanOfCursesKey(int code, TerminalKey& k) {
  switch (code) {
    case KEY_UP: k.scan = 72; return true;
    case KEY_DOWN: k.scan = 80; return true;
    case KEY_LEFT: k.scan = 75; return true;
    case KEY_RIGHT: k.scan = 77; return true;
    case KEY_HOME:
    case KEY_A1: k.scan = 71; return true;
    case KEY_END:
    case KEY_C1: k.scan = 79; return true;
    case KEY_PPAGE:
    case KEY_A3: k.scan = 73; return true;
    case KEY_NPAGE:
    case KEY_C3: k.scan = 81; return true;
    case KEY_IC: k.scan = 82; return true;
    case KEY_DC: k.scan = 83; return true;
    case KEY_BTAB: k.scan = 15; return true;
    case KEY_BACKSPACE: k.byte = 8; return true;
    case KEY_ENTER: k.byte = 13; return true;
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    k.scan = static_cast<uint8_t>(59 + (code - KEY_F(1)));
    return true;
  }
  if (code == KEY_F(11) || code == KEY_F(12)) {
    k.scan = static_cast<uint8_t>(133 + (code - KEY_F(11)));
    return true;
  }
  return false;
}

}  // namespace

struct LinuxConsole::Impl {
  // What output asks after every piece, together.
  bool up = false;
  bool watching = false;  // a watcher is on, as the endpoint said after its last call
  bool drawnSinceKeyLook = false;
  std::deque<ConsoleKey> keys;
  int64_t lastPresentNs = 0;
  uint64_t presentReading = 0;

  // The terminal.
  SCREEN* term = nullptr;
  bool utf8 = false;
  bool mono = false;
  bool brightColours = false;  // 16 foregrounds of their own, else bold for the bright half
  bool keyboardGone = false;
  std::array<bool, 256> localeCarries{};  // outside UTF-8: bytes that go out as themselves

  std::array<Cell, kScreenRows * kScreenCols> drawn{};
  bool drawnValid = false;
  int drawnRow = -1, drawnCol = -1, drawnVisible = -1;
  int64_t keyLookNs = INT64_MIN / 2;
  unsigned keyChecksSinceLook = 0;
  uint64_t pumpReading = 0;
  unsigned pumps = 0;

  std::vector<std::string> deferredReports;

  // The monitor endpoint of a headless run, and the notice line of the
  // monitor's own terminal.
  std::unique_ptr<MonitorEndpoint> endpoint;
  SysopLog* log = nullptr;          // where the monitor's troubles are told
  const LinuxLink* line = nullptr;  // the caller's, for what the watcher is told of ALT-H
  std::string monitorFolder;        // the program's; empty: none is offered
  int64_t lastMonitorServiceNs = 0;
  std::string notice;
  bool noticeDrawn = false;

  // Output asks twice a piece whether a key waits: a headless console
  // nobody watches answers at once.
  bool watched() const { return watching; }
  bool quiet() const { return !up && !watching && keys.empty(); }

  void publish(const LocalConsole& console, int64_t nowNs, bool force) {
    if (!watched()) return;
    monitor::ScreenState state{console.screen(), console.cursorRow(), console.cursorCol(), console.cursorVisible()};
    endpoint->publish(state, nowNs, force);
    watching = endpoint->watched();
  }

  void serviceMonitor() {
    if (endpoint == nullptr) return;
    lastMonitorServiceNs = coarseNanos();
    endpoint->service(keys, kMonitorKeyRoom);
    watching = endpoint->watched();
  }

  // Sends the watchers the last screen and takes the endpoint away.
  void stopMonitor(const LocalConsole& console) {
    publish(console, monotonicNanos(), true);
    endpoint.reset();
    watching = false;
  }

  short pairOf(int fg, int bg) const {
    int index = brightColours ? bg * 16 + fg : bg * 8 + (fg & 7);
    // Pair 0 is fixed by curses: let it be light grey on black.
    if (index == 7) index = 0;
    else if (index == 0) index = 7;
    return static_cast<short>(index);
  }

  void setUpColours() {
    start_color();
    mono = COLORS < 8 || COLOR_PAIRS < 64;
    if (mono) return;
    brightColours = COLORS >= 16 && COLOR_PAIRS >= 128;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int foregrounds = brightColours ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        const short pair = pairOf(fg, bg);
        if (pair != 0) init_pair(pair, cursesColour(fg), cursesColour(bg));
      }
  }

  void attributesOf(uint8_t attr, attr_t& attrs, short& pair) const {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (mono) {
      if (bg != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      if (bg == 0 && (fg & 7) == 1) attrs |= A_UNDERLINE;  // the monochrome adapter's underline
      return;
    }
    pair = pairOf(fg, bg);
    if (!brightColours && (fg & 8)) attrs |= A_BOLD;
  }

  void drawCell(int row, int col, const Cell& cell) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    attributesOf(cell.attr, attrs, pair);
    if (utf8) {
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), L'\0'};
      cchar_t cc{};
      setcchar(&cc, glyph, attrs, pair, nullptr);
      mvadd_wch(row - 1, col - 1, &cc);
      return;
    }
    mvaddch(row - 1, col - 1,
            static_cast<chtype>(narrowGlyph(cell.ch)) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
  }

  uint8_t narrowGlyph(uint8_t b) const {
    if (b < 0x20) return static_cast<uint8_t>(kC0LookAlikes[b]);
    if (b == 0x7F) return '^';
    if (b >= 0x80 && !localeCarries[b]) return static_cast<uint8_t>(kHighLookAlikes[b - 0x80]);
    return b;
  }

  // Rows 1 to `lastRow` as plain text, trailing blanks dropped.
  std::string plainRows(const ScreenBuffer& screen, int lastRow) const {
    std::string out;
    for (int r = 1; r <= lastRow && r <= kScreenRows; ++r) {
      int last = kScreenCols;
      while (last > 0 && screen.at(r, last).ch == ' ') --last;
      for (int c = 1; c <= last; ++c) {
        const uint8_t b = screen.at(r, c).ch;
        if (utf8) out += cp437ToUtf8(b);
        else out.push_back(static_cast<char>(narrowGlyph(b)));
      }
      out += "\r\n";
    }
    return out;
  }

  void pump() {
    // Output asks for keys twice a piece: the clock is looked at on every
    // sixteenth ask only, and the keyboard read at least once in a tick of
    // the coarse clock, or kKeyChecksPerLook asks.
    const bool lookAtClock = (++pumps & 15) == 0;
    int64_t now = -1;
    auto clock = [&] { return now >= 0 ? now : (now = clockNanosSince(pumpReading)); };
    if (watched() && (lookAtClock || lastMonitorServiceNs == 0) &&
        clock() - lastMonitorServiceNs >= kMonitorServiceIntervalNs) {
      serviceMonitor();
    }
    if (!up || keyboardGone) return;
    if (drawnSinceKeyLook && ++keyChecksSinceLook < kKeyChecksPerLook &&
        (!lookAtClock || clock() - keyLookNs < coarseStepNs())) {
      return;
    }
    keyLookNs = clock();
    keyChecksSinceLook = 0;
    drawnSinceKeyLook = false;
    std::vector<TerminalKey> run;
    // Bounded, so a flood of keys cannot hold the door here.
    for (int i = 0; i < 256; ++i) {
      TerminalKey k;
      if (utf8) {
        wint_t w = 0;
        const int r = get_wch(&w);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
          if (static_cast<int>(w) == KEY_RESIZE) drawnValid = false;
          if (!scanOfCursesKey(static_cast<int>(w), k)) continue;
        } else {
          const std::optional<uint8_t> b = unicodeToCp437(static_cast<char32_t>(w));
          if (!b) continue;
          k.byte = *b;
        }
      } else {
        const int c = getch();
        if (c == ERR) break;
        if (c == KEY_RESIZE) drawnValid = false;
        if (c >= KEY_MIN) {
          if (!scanOfCursesKey(c, k)) continue;
        } else {
          k.byte = static_cast<uint8_t>(c);
        }
      }
      run.push_back(k);
    }
    decodeTerminalKeys(run, keys);
  }
};

LinuxConsole::LinuxConsole() : impl_(std::make_unique<Impl>()) {}

LinuxConsole::~LinuxConsole() {
  stopDisplay();
  impl_->stopMonitor(*this);
}

void LinuxConsole::placeCursor(int row, int col) {
  LocalConsole::placeCursor(row, col);
  impl_->drawnSinceKeyLook = true;
  // Output places the cursor once per call: draw from here, but only a few
  // dozen times a second.
  Impl& s = *impl_;
  if ((s.up || s.watched()) && clockNanosSince(s.presentReading) - s.lastPresentNs >= kPresentIntervalNs) present();
}

void LinuxConsole::present() {
  Impl& s = *impl_;
  // Called before every sleep: the first look after it reads the keyboard.
  s.drawnSinceKeyLook = false;
  if (!s.up && !s.watched()) return;
  s.lastPresentNs = coarseNanos();
  s.publish(*this, monotonicNanos(), false);
  if (!s.up) return;
  const int rows = std::min(kScreenRows, LINES), cols = std::min(kScreenCols, COLS);
  bool changed = false;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = screen().at(r, c);
      Cell& last = s.drawn[static_cast<size_t>((r - 1) * kScreenCols + (c - 1))];
      if (s.drawnValid && last == cell) continue;
      s.drawCell(r, c, cell);
      last = cell;
      changed = true;
    }
  if ((!s.drawnValid || !s.noticeDrawn) && LINES > kScreenRows) {
    move(kScreenRows, 0);
    clrtoeol();
    if (!s.notice.empty()) addnstr(s.notice.c_str(), std::min(COLS, static_cast<int>(s.notice.size())));
    changed = true;
  }
  s.noticeDrawn = true;
  s.drawnValid = true;
  const int visible = cursorVisible() ? 1 : 0;
  if (visible != s.drawnVisible) {
    curs_set(visible);
    s.drawnVisible = visible;
    changed = true;
  }
  const int row = std::clamp(cursorRow(), 1, std::max(rows, 1)), col = std::clamp(cursorCol(), 1, std::max(cols, 1));
  if (changed || row != s.drawnRow || col != s.drawnCol) {
    move(row - 1, col - 1);
    refresh();
    s.drawnRow = row;
    s.drawnCol = col;
  }
}

bool LinuxConsole::startDisplay() {
  Impl& s = *impl_;
  if (s.up) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // The character set only; numbers and messages stay as they were.
  std::setlocale(LC_CTYPE, "");
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // newterm would leak its half-built screen on an unknown terminal.
  if (terminfoColors() == -2) return false;
  s.term = newterm(nullptr, stdout, stdin);
  if (s.term == nullptr) return false;
  set_term(s.term);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(25);
  if (!s.utf8) {
    use_legacy_coding(2);  // bytes 128-255 are text, not meta keys
    for (int b = 0xA0; b <= 0xFF; ++b) {
      const char c = static_cast<char>(b);
      std::mbstate_t state{};
      wchar_t w = 0;
      s.localeCarries[static_cast<size_t>(b)] =
          std::mbrtowc(&w, &c, 1, &state) == 1 && std::iswprint(static_cast<wint_t>(w));
    }
  }
  s.mono = true;
  if (has_colors()) s.setUpColours();
  s.up = true;
  s.keyboardGone = false;
  s.drawnValid = false;
  s.drawnRow = s.drawnCol = s.drawnVisible = -1;
  present();
  return true;
}

bool LinuxConsole::hasDisplay() const { return impl_->up; }

bool LinuxConsole::screenShown() const { return impl_->up || impl_->watched(); }

void LinuxConsole::reportLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  // Written over a live screen it would be lost at the next redraw.
  if (impl_->up) impl_->deferredReports.push_back(std::move(line));
  else writeAll(STDERR_FILENO, line);
}

// An ALT chord at the front of the queue is ALT held down: that key is the
// sysop console's (altHeld, readScanKey), and the ordinary reads see
// nothing until it is taken. Chords that arrive together (key repeat, a
// monitor's burst) would otherwise reach the door as ordinary keys.
std::string LinuxConsole::pollLocalKey() {
  Impl& s = *impl_;
  if (s.quiet()) return {};
  s.pump();
  if (s.keys.empty() || s.keys.front().alt) return {};
  std::string k = std::move(s.keys.front().key);
  s.keys.pop_front();
  return k;
}

bool LinuxConsole::localKeyWaiting() {
  if (impl_->quiet()) return false;
  impl_->pump();
  return !impl_->keys.empty() && !impl_->keys.front().alt;
}

int16_t LinuxConsole::readScanKey() {
  Impl& s = *impl_;
  if (s.quiet()) return 0;
  s.pump();
  if (s.keys.empty()) return 0;
  const int16_t v = s.keys.front().scan;
  s.keys.pop_front();
  return v;
}

bool LinuxConsole::altHeld() {
  // A terminal never reports the ALT key itself; an ALT chord waiting at the
  // front of the queue is the sign that it was held.
  Impl& s = *impl_;
  if (s.quiet()) return false;
  s.pump();
  return !s.keys.empty() && s.keys.front().alt;
}

void LinuxConsole::runShell() {
  Impl& s = *impl_;
  if (!s.up) return;
  present();
  def_prog_mode();
  endwin();
  // endwin leaves the door's screen (and may switch back to the terminal's
  // primary one); the rows above the cursor and the cursor are drawn again
  // there, so the shell starts under the door's heading.
  writeAll(STDOUT_FILENO, clearScreenSequence() + s.plainRows(screen(), cursorRow() - 1) +
                              cursorAddressSequence(cursorRow() - 1, cursorCol() - 1));

  struct sigaction ignore{}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);

  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  const pid_t child = fork();
  if (child == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
      sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }
  // A job-control shell may leave its own process group in the foreground.
  if (foreground > 0 && tcgetpgrp(STDIN_FILENO) != foreground) {
    struct sigaction oldTtou{};
    sigaction(SIGTTOU, &ignore, &oldTtou);
    tcsetpgrp(STDIN_FILENO, foreground);
    sigaction(SIGTTOU, &oldTtou, nullptr);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);

  reset_prog_mode();
  clearok(curscr, TRUE);
  s.drawnValid = false;
  s.drawnRow = s.drawnCol = s.drawnVisible = -1;
  present();
}

bool LinuxConsole::inputReady() {
  Impl& s = *impl_;
  if (!s.keys.empty()) return true;
  if (s.endpoint == nullptr || !s.endpoint->keysPending()) return false;
  s.serviceMonitor();
  return true;
}

size_t LinuxConsole::pollFds(pollfd* out, size_t room) const {
  const Impl& s = *impl_;
  size_t n = 0;
  if (s.up && !s.keyboardGone && n < room) out[n++] = pollfd{STDIN_FILENO, POLLIN, 0};
  if (s.endpoint != nullptr) n += s.endpoint->pollFds(out + n, room - n);
  return n;
}

int64_t LinuxConsole::nanosUntilDue() const {
  return impl_->watched() ? impl_->endpoint->nanosUntilDue(monotonicNanos()) : -1;
}

void LinuxConsole::afterWait(const pollfd* fds, size_t count) {
  Impl& s = *impl_;
  // A descriptor that hangs up stays readable for ever: the keyboard leaves
  // the set, so the next wait sleeps again.
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  std::array<pollfd, MonitorEndpoint::kMaxPollFds> mine{};
  const size_t monitorFds = s.endpoint != nullptr ? s.endpoint->pollFds(mine.data(), mine.size()) : 0;
  bool monitorWoke = false;
  for (size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == STDIN_FILENO && s.up && (fds[i].revents & kGone)) s.keyboardGone = true;
    for (size_t k = 0; k < monitorFds; ++k) monitorWoke = monitorWoke || fds[i].fd == mine[k].fd;
  }
  if (monitorWoke) s.serviceMonitor();
  // After a poll the next pass's present() sends what waits; a pause's
  // sleep has no such pass until it ends.
  if (count == 0) s.publish(*this, monotonicNanos(), false);
}

void LinuxConsole::stopDisplay() {
  Impl& s = *impl_;
  if (s.up) {
    endwin();
    delscreen(s.term);
    s.term = nullptr;
    s.up = false;
    // The terminal is back on the screen it had before the door; leave the
    // door's last screen (the end line, after an orderly end) on it.
    int last = kScreenRows;
    auto blankRow = [&](int r) {
      for (int c = 1; c <= kScreenCols; ++c)
        if (screen().at(r, c).ch != ' ' && screen().at(r, c).ch != 0) return false;
      return true;
    };
    while (last > 0 && blankRow(last)) --last;
    writeAll(STDOUT_FILENO, s.plainRows(screen(), last));
  }
  for (const std::string& line : s.deferredReports) writeAll(STDERR_FILENO, line);
  s.deferredReports.clear();
}

bool LinuxConsole::keyboardGone() const { return impl_->up && impl_->keyboardGone; }

void LinuxConsole::setLog(SysopLog* log) { impl_->log = log; }

void LinuxConsole::setLine(const LinuxLink* link) { impl_->line = link; }

namespace {

// Whether the door's hang-up reaches the caller: modem lines it drops, or a
// network socket it shuts down. A pty, pipe or Unix socket a board made it
// can only let go of, and the board decides about the caller.
bool hangUpDropsCaller(const LinuxLink& link) {
  if (link.watchesModemLines()) return true;
  const int fd = link.inputFd();
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  return fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0 && addr.ss_family != AF_UNIX;
}

}  // namespace

void LinuxConsole::setMonitorFolder(std::string_view name) { impl_->monitorFolder = name; }

void LinuxConsole::startMonitor(const RunRecord& record) {
  Impl& s = *impl_;
  if (s.endpoint != nullptr || s.up || s.monitorFolder.empty()) return;
  std::string why;
  s.endpoint =
      MonitorEndpoint::open(".", s.monitorFolder, record, why, s.log, s.line == nullptr || hangUpDropsCaller(*s.line));
  if (s.endpoint == nullptr && s.log != nullptr) {
    s.log->write(LogLevel::Warning, sysopLine(record.node, record.callerName, "no monitor for this run: " + why));
  }
}

MonitorFolderState LinuxConsole::examineMonitorFolder(std::string& why) const {
  const std::string& folder = impl_->monitorFolder;
  if (folder.empty()) return MonitorFolderState::NoMonitor;
  struct stat st{};
  if (::fstatat(AT_FDCWD, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return MonitorFolderState::Absent;
    why = "./" + folder + ": " + std::strerror(errno);
    return MonitorFolderState::Refused;
  }
  // It is there, so the run's own test of it creates nothing.
  const int fd = monitor::openFolder(".", folder, true, why);
  if (fd < 0) return MonitorFolderState::Refused;
  ::close(fd);
  return MonitorFolderState::Usable;
}

bool LinuxConsole::takeKey(ConsoleKey& key) {
  Impl& s = *impl_;
  s.pump();
  if (s.keys.empty()) return false;
  key = std::move(s.keys.front());
  s.keys.pop_front();
  return true;
}

void LinuxConsole::setNotice(std::string_view text) {
  Impl& s = *impl_;
  std::string line;
  for (char c : text) line.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (line == s.notice) return;
  s.notice = std::move(line);
  s.noticeDrawn = false;
}

}  // namespace wishlizt
