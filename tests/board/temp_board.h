// A scratch board folder the test works in (the door finds its files in the
// current directory), and whole door runs on the fakes inside it, with the
// bytes the caller should receive spelled out step by step.
#pragma once

#include <string>
#include <string_view>

#include "board/board.h"
#include "board/request_file.h"
#include "door/startup.h"
#include "e2e/harness.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wishlizt::testing {

// The board's folder: its files are found in the current one.
using TempBoard = WorkFolder;

// A run set up as start-up leaves it (TestDoor), with the board's tables.
struct BoardDoor : TestDoor {
  explicit BoardDoor(const DoorOptions& options = {}) : TestDoor(options) {
    run.term.texts = boardDoorTexts(run.caller);
    run.term.settings = boardDoorSettings();
  }
};

// Rows "A1".."A11" by "Author 1".."Author 11".
inline RequestList sampleList() {
  RequestList list;
  for (int k = 1; k <= kRequestRows; ++k) {
    list[static_cast<size_t>(k - 1)] = {"Author " + std::to_string(k), "A" + std::to_string(k)};
  }
  return list;
}

// What the caller receives, piece by piece, with the test screens below.
namespace expect {

inline const std::string kClear = "\x1b[0m\x1b[2J";
inline const std::string kReset = "\x1b[0m";
inline const std::string kHint = "\fPress S to Stop or P to Pause\r\n\r\n";
inline const std::string kInfoScreen = "INFO SCREEN\r\n";
inline const std::string kRequestScreen = "REQUEST SCREEN";
inline const std::string kEnterLine = "Press [Enter] to continue.\r\n";

inline std::string at(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// The info screen and its wait, from the start-up clear on.
inline std::string opening() { return kClear + kClear + kHint + kInfoScreen; }

// Cleared screen, the request screen, the list in light blue (from the
// cyan the hint's form feed leaves).
inline std::string requestScreen(const RequestList& list) {
  std::string out = kClear + kHint + kRequestScreen + "\x1b[1m\x1b[34m";
  for (int k = 1; k <= kRequestRows; ++k) {
    const RequestEntry& row = list[static_cast<size_t>(k - 1)];
    out += at(7 + k, 2) + row.requestText + "\r\n" + at(7 + k, 49) + row.authorName + "\r\n";
  }
  return out;
}

inline const std::string kItems[3] = {" No ", " Yes ", " Nuke "};
inline const int kHighlightCol[3] = {26, 35, 45};

// The key hint, the question and the bar with " No " highlighted.
inline std::string menu() {
  std::string out = "\x1b[0m\x1b[34m\x1b[40m" + at(22, 25) + "[\x11, \x10, SPACE]\r\n" + at(21, 1) +
                    "Want to add a request?\r\n" + at(21, 25);
  out += "\x1b[37m\x1b[44m   No   \x1b[40m \x1b[44m   Yes   \x1b[40m \x1b[44m   Nuke   \x1b[40m ";
  out += "\x1b[1m\x1b[37m\x1b[44m" + at(21, 26) + "\x1b[33m[\x1b[37m No \x1b[33m]";
  return out;
}

// One step right along the bar, from item `from` (1-based).
inline std::string barStep(int from) {
  const int to = from + 1;
  return at(21, kHighlightCol[from - 1]) + "\x1b[37m\x1b[44m " + kItems[from - 1] + " " +
         at(21, kHighlightCol[to - 1]) + "\x1b[1m\x1b[33m[\x1b[37m" + kItems[to - 1] + "\x1b[33m]";
}

// "Describe your request: " from the bar's colours, with what is echoed.
inline std::string describePrompt(bool afterBar, std::string_view echo) {
  std::string out = afterBar ? "\x1b[0m\x1b[35m\x1b[40m" : "";
  out += at(23, 1) + "Describe your request: \x1b[1m\x1b[33m\x1b[41m" + std::string(46, ' ') + "\x1b[46D";
  out += std::string(echo) + "\x1b[0m\x1b[35m\x1b[40m\r\n";
  return out;
}

// "What row (1-11) " in the bar's colours, with what is echoed.
inline std::string rowPrompt(std::string_view echo) {
  return at(23, 1) + "What row (1-11) \x1b[41m  \x1b[2D" + std::string(echo) + "\x1b[44m\r\n";
}

inline const std::string kEnd = kClear + kReset;

}  // namespace expect

// A whole door run for a DOOR.SYS caller on the fakes, in a board folder.
struct BoardRun : TempBoard {
  FakePlatform fake;

  // The board's files with the test screens and the given list.
  void install(const RequestList& list = sampleList(), std::string_view wishCfg = "100, the sysop's level\r\n") {
    write("INFO.ANS", expect::kInfoScreen);
    write("REQUEST.ANS", expect::kRequestScreen);
    write("REQ.DAT", formatRequestList(list));
    write("WISH.CFG", wishCfg);
  }

  // The caller types `bytes` once the door has sent `trigger` and is
  // waiting again: one tick later, so a screen file still going out does
  // not take the keys as its stop or pause keys.
  void typeAfter(std::string trigger, const std::string& bytes) {
    fake.link.when(std::move(trigger), [this, bytes] {
      fake.clock.at(fake.clock.total + Ticks{1}, [this, bytes] { fake.link.feed(bytes); });
    });
  }

  int run(std::string_view userName = "Test Caller", std::string_view level = "10", std::string_view graphics = "GR") {
    write("DOOR.SYS", e2e::doorSys(userName, 20, level, graphics));
    return doorStart(fake.platform(), {"DOOR.SYS"}, boardProgram());
  }

  const std::string& sent() const { return fake.link.sent; }
};

}  // namespace wishlizt::testing
