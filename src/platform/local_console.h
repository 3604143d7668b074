// The sysop's side of the node: keyboard and the text screen.
// The text primitives work on the console's ScreenBuffer; implementations
// decide how (and whether) that buffer reaches a real terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace wishlizt {

// Who is on and over what, for a sysop who watches the node from elsewhere.
struct RunRecord {
  std::string callerName;
  std::string dropFile;  // the path as the board gave it
  std::string node;      // empty when the drop file names none
  std::string linkText;
};

// Whether a headless run here could offer its monitor, as a check of the
// set-up finds it without making anything.
enum class MonitorFolderState : uint8_t {
  NoMonitor,  // the program or the platform offers none
  Absent,     // not there yet: the first headless run makes it
  Usable,
  Refused,  // there, and a run would not use it
};

class LocalConsole {
 public:
  virtual ~LocalConsole() = default;

  // Text screen.
  ScreenBuffer& screen() { return screen_; }
  const ScreenBuffer& screen() const { return screen_; }
  void writeText(std::string_view text, int row, int col, uint8_t attr) { writeCells(screen_, text, row, col, attr); }
  void scrollRect(ScrollDir dir, int top, int left, int bottom, int right, int lines, uint8_t attr) {
    scrollCells(screen_, dir, top, left, bottom, right, lines, attr);
  }
  // The whole screen becomes blanks in light grey on black, cursor top left.
  void clearLocal() {
    scrollRect(ScrollDir::Up, 1, 1, kScreenRows, kScreenCols, 0, 7);
    placeCursor(1, 1);
  }
  virtual void placeCursor(int row, int col) { cursorRow_ = row, cursorCol_ = col; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  virtual void setCursorVisible(bool visible) { cursorVisible_ = visible; }
  bool cursorVisible() const { return cursorVisible_; }

  // Brings a real terminal up to date with the buffer (no-op when headless).
  virtual void present() {}
  // Starts drawing on the node's own terminal. False when there is none; the
  // console then stays headless.
  virtual bool startDisplay() { return false; }
  virtual bool hasDisplay() const { return false; }
  // Whether anyone sees the screen: the node's own terminal or a watcher.
  virtual bool screenShown() const { return hasDisplay(); }
  // Offers the screen and the sysop's keys to a watcher elsewhere, for a
  // console with no terminal of its own. Nothing to do by default.
  virtual void startMonitor(const RunRecord&) {}
  // The monitor folder startMonitor would use, examined and left as it is;
  // `why` says what a Refused one is refused for.
  virtual MonitorFolderState examineMonitorFolder(std::string& /*why*/) const { return MonitorFolderState::NoMonitor; }

  // Keyboard.
  virtual std::string pollLocalKey() = 0;  // "" none, one byte, or NUL + scan code
  virtual bool localKeyWaiting() = 0;      // a key pollLocalKey would give
  virtual int16_t readScanKey() = 0;       // 0 none, 1-255 a character, -scan for an extended key
  virtual bool altHeld() = 0;              // ALT is held: the key waiting is for readScanKey

  // Runs the sysop's command interpreter on the node's terminal and returns
  // when it ends.
  virtual void runShell() = 0;

 private:
  ScreenBuffer screen_{};
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
};

}  // namespace wishlizt
