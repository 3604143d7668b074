// A whole door run on the fakes, fed any caller byte stream. Afterwards
// REQ.DAT is 22 valid lines holding only what an add or a nuke may write,
// the run ended through exitDoor, no sysop function ran, and the local
// screen's status rows were never written by the caller's bytes.
//
// The first byte chooses the call: bit 0 an AVATAR caller (DORINFO1.DEF)
// rather than an ANSI one (DOOR.SYS), bit 1 the nuke right, bit 2 keys that
// arrive one per idle pass rather than all bytes at once, bit 3 a UTF-8
// caller (--charset=utf8), bit 4 (with bit 2) each key only once the door
// has slept to its next deadline (a warning, the end of a pause) rather
// than a tick after the last. The line drops once the caller has nothing
// more to send.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/board_files.h"
#include "board/request_file.h"
#include "door/startup.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_platform.h"

namespace {

using namespace wishlizt::fuzzing;

using namespace wishlizt;
using testing::FakeClock;

constexpr int kStatusTop = 24;
constexpr int kTextRows = 23;
const std::string kCaller = "Author 3";

// Rows 24 and 25 as raw bytes: they end the buffer, and a byte copy keeps
// the check out of the coverage the fuzzer steers by.
constexpr size_t kStatusCells = 2 * kScreenCols;
constexpr size_t kStatusStart = (kStatusTop - 1) * kScreenCols;
static_assert(kStatusStart + kStatusCells == kScreenRows * kScreenCols);
using StatusRows = std::array<unsigned char, kStatusCells * sizeof(Cell)>;

StatusRows statusRows(const ScreenBuffer& screen) {
  StatusRows rows;
  std::memcpy(rows.data(), &screen.cells[kStatusStart], rows.size());
  return rows;
}

struct Console : testing::FakeConsole {
  using FakeConsole::FakeConsole;
  // Set when the caller's line has just been written to: the local echo
  // of the same bytes follows, and must stay inside the text window.
  std::optional<StatusRows> beforeEcho;

  void placeCursor(int row, int col) override {
    if (beforeEcho) {
      check(std::memcmp(statusRows(screen()).data(), beforeEcho->data(), beforeEcho->size()) == 0);
      check(row >= 1 && row <= kTextRows && col >= 1 && col <= kScreenCols);
      beforeEcho.reset();
    }
    FakeConsole::placeCursor(row, col);
  }
};

struct Link : testing::FakeLink {
  Link(FakeClock& clock, Console& console) : FakeLink(clock), console(console) {}
  Console& console;
  std::deque<uint8_t> later;  // bytes the caller has not sent yet

  void sendString(std::string_view bytes) override {
    // Output goes to the line first and to the local screen next.
    console.beforeEcho = statusRows(console.screen());
    FakeLink::sendString(bytes);
  }
  bool carrierLost() override {
    if (later.empty() && received.empty()) return true;
    return FakeLink::carrierLost();
  }
};

struct FuzzHost : testing::FakeHost {
  FuzzHost(FakeClock& clock, Link& caller, Console& keyboard) : FakeHost(clock), caller(caller) {
    link = &caller;
    console = &keyboard;
  }
  Link& caller;
  bool keysAtDeadlines = false;
  // One key per idle pass: a tick after the last, or once the door slept
  // to its next deadline (which spends the call's time in a few keys). A
  // cursor key's ESC "[" and final byte come together, as a terminal sends
  // them.
  void releaseSlice(TickCount wakeTick) override {
    std::deque<uint8_t>& later = caller.later;
    if (later.empty() || keysAtDeadlines) {
      FakeHost::releaseSlice(wakeTick);
      if (later.empty()) return;
    } else {
      clock.advance();
    }
    const size_t n = later.size() >= 3 && later[0] == 0x1B && later[1] == '[' ? 3 : 1;
    for (size_t i = 0; i < n; ++i) {
      caller.received.push_back(later.front());
      later.pop_front();
    }
  }
};

struct Fakes {
  FakeClock clock;
  Console console{clock};
  Link link{clock, console};
  FuzzHost host{clock, link, console};
  Platform platform() { return Platform{&link, &console, &clock, &host}; }
};

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RequestList sampleList() {
  RequestList list;
  for (int k = 1; k <= kRequestRows; ++k) {
    list[static_cast<size_t>(k - 1)] = {"Author " + std::to_string(k), "A" + std::to_string(k)};
  }
  return list;
}

bool isNuked(const RequestEntry& e) { return e.authorName == "Nuked" && e.requestText == "Nuked"; }

// Row `now` came from row `was`: unchanged, or nuked by someone allowed to.
bool keptOrNuked(const RequestEntry& now, const RequestEntry& was, bool nukeRight) {
  return now == was || (isNuked(now) && (nukeRight || was.authorName == kCaller));
}

bool plainText(std::string_view field) {
  for (char c : field) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

void checkRequestFile(bool nukeRight) {
  const std::string bytes = readFile("REQ.DAT");
  // Exactly 22 lines, each ended by CR LF, with no other CR or LF.
  int lines = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') check(false);
    if (bytes[i] == '\r') {
      check(i + 1 < bytes.size() && bytes[i + 1] == '\n');
      ++i;
      ++lines;
    }
  }
  check(lines == kRequestLines && bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n");

  const RequestList now = parseRequestList(bytes, "REQ.DAT");
  const RequestList was = sampleList();
  for (const RequestEntry& e : now) check(plainText(e.authorName) && plainText(e.requestText));
  // Either nukes alone, or nukes and then one add, which ends the run.
  bool unchangedOrNuked = true;
  for (size_t k = 0; k < now.size(); ++k) unchangedOrNuked = unchangedOrNuked && keptOrNuked(now[k], was[k], nukeRight);
  if (unchangedOrNuked) return;
  for (size_t k = 0; k + 1 < now.size(); ++k) check(keptOrNuked(now[k], was[k + 1], nukeRight));
  const RequestEntry& added = now.back();
  check(added.authorName == kCaller && !added.requestText.empty() && added.requestText.size() <= 46);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeWorkFolder("wishlizt-door-fuzz");
  const InWorkFolder here;
  writeFile("INFO.ANS", "INFO SCREEN\r\n");
  writeFile("REQUEST.ANS", "\x1b[1;1HREQUEST SCREEN");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const bool avatar = choice & 1, nukeRight = choice & 2, trickle = choice & 4, utf8 = choice & 8;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const InWorkFolder here;

  writeFile("REQ.DAT", formatRequestList(sampleList()));
  writeFile("WISH.CFG", "100, the sysop's level\r\n");
  const std::string level = nukeRight ? "100" : "10";
  std::string dropFile;
  if (avatar) {
    dropFile = "DORINFO1.DEF";
    writeFile(dropFile,
              "BBS\r\nSYSOP\r\nPERSON\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nAUTHOR\r\n3\r\nSPRINGFIELD\r\n2\r\n" + level +
                  "\r\n20\r\n");
  } else {
    dropFile = "DOOR.SYS";
    std::string lines = "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nAUTHOR 3\r\nSomewhere\r\n555\r\n"
                        "555\r\nSECRET\r\n" +
                        level + "\r\n3\r\n12/23/26\r\n1200\r\n20\r\nGR\r\n";
    writeFile(dropFile, lines);
  }

  Fakes fake;
  fake.host.keysAtDeadlines = choice & 16;
  if (trickle) fake.link.later.assign(stream.begin(), stream.end());
  else fake.link.feed(stream);
  std::vector<std::string> args{dropFile};
  if (utf8) args.insert(args.begin(), "--charset=utf8");
  check(doorStart(fake.platform(), args, boardProgram()) == 0);
  check(endedInOrder(fake.console));

  // Nothing the caller sent reached the sysop's functions.
  for (const std::string& call : fake.console.calls) check(call != "runShell");
  // Under UTF-8 the chat's form feed goes out as a clear.
  check(fake.link.sent.find("\r\n\r\nSysop Chat Mode Entered") == std::string::npos);
  check(fake.link.sent.find("\r\n\r\nThe Sysop has shelled to DOS") == std::string::npos);

  checkRequestFile(nukeRight);
  return 0;
}
