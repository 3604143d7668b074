// Whole calls on the real binary by an ANSI caller (DOOR.SYS) and an AVATAR
// caller (DORINFO1.DEF), on a socketpair and on a pty: the bytes at the menu,
// the highlight, the prompts and fields and the messages, then REQ.DAT.
#include <gtest/gtest.h>

#include <string>

#include "board/temp_board.h"
#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

enum class Emulation { Ansi, Avatar };

struct CallerCase {
  const char* name;
  Line line;
  Emulation emulation;
};

// What the caller receives, in the caller's emulation.
struct Bytes {
  Emulation emulation;

  std::string at(int row, int col) const {
    if (emulation == Emulation::Ansi) return testing::expect::at(row, col);
    return std::string{'\x16', '\x08', static_cast<char>(row), static_cast<char>(col)};
  }
  static std::string attr(int a) { return std::string{'\x16', '\x01', static_cast<char>(a)}; }

  // The hint, the question and the bar on " No ", from the list's light blue.
  std::string menu() const {
    if (emulation == Emulation::Ansi) return testing::expect::menu();
    std::string out =
        attr(0x01) + at(22, 25) + "[\x11, \x10, SPACE]\r\n" + at(21, 1) + "Want to add a request?\r\n" + at(21, 25);
    for (const char* item : {"   No   ", "   Yes   ", "   Nuke   "}) out += attr(0x17) + item + attr(0x07) + " ";
    return out + attr(0x1F) + at(21, 26) + attr(0x1E) + "[" + attr(0x1F) + " No " + attr(0x1E) + "]";
  }
  // One step right from item `from`.
  std::string barStep(int from) const {
    if (emulation == Emulation::Ansi) return testing::expect::barStep(from);
    const std::string* items = testing::expect::kItems;
    const int* cols = testing::expect::kHighlightCol;
    return at(21, cols[from - 1]) + attr(0x17) + " " + items[from - 1] + " " + at(21, cols[from]) + attr(0x1E) + "[" +
           attr(0x1F) + items[from] + attr(0x1E) + "]";
  }
  // The prompt and its field as drawn, before anything is typed.
  std::string describeField() const {
    if (emulation == Emulation::Ansi) {
      return "\x1b[0m\x1b[35m\x1b[40m" + at(23, 1) + "Describe your request: \x1b[1m\x1b[33m\x1b[41m" +
             std::string(46, ' ') + "\x1b[46D";
    }
    // The field's cursor-left is ANSI whatever the emulation.
    return attr(0x05) + at(23, 1) + "Describe your request: " + attr(0x4E) + std::string(46, ' ') + "\x1b[46D";
  }
  std::string rowField() const {
    if (emulation == Emulation::Ansi) return at(23, 1) + "What row (1-11) \x1b[41m  \x1b[2D";
    return at(23, 1) + "What row (1-11) " + attr(0x4E) + "  \x1b[2D";
  }
  // Leaving the row field with Enter: back to the bar's colours.
  std::string rowFieldEnd() const { return (emulation == Emulation::Ansi ? "\x1b[44m" : attr(0x1E)) + "\r\n"; }
  std::string clear() const { return emulation == Emulation::Ansi ? testing::expect::kClear : "\f"; }
};

class Calls : public ::testing::TestWithParam<CallerCase> {
 protected:
  void SetUp() override { setUpBoard(node); }
  Bytes bytes() const { return Bytes{GetParam().emulation}; }
  // A caller named "Author 3", who wrote row 3 of the sample list.
  std::unique_ptr<DoorProcess> call(std::string_view level = "10") {
    if (GetParam().emulation == Emulation::Ansi) {
      node.write("DOOR.SYS", doorSys("AUTHOR 3", 20, level));
      return std::make_unique<DoorProcess>(node.path(), std::vector<std::string>{"DOOR.SYS"}, GetParam().line);
    }
    node.write("DORINFO1.DEF", dorinfo("AUTHOR", "3", "2", level));
    return std::make_unique<DoorProcess>(node.path(), std::vector<std::string>{"DORINFO1.DEF"}, GetParam().line);
  }
  // From the start of the call to the bar on " No ".
  void toMenu(DoorProcess& door) {
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
    door.send("\r");
    ASSERT_TRUE(door.waitFor(bytes().menu())) << ::testing::PrintToString(door.received());
  }

  NodeFolder node;
};

TEST_P(Calls, AddingARequest) {
  auto door = call();
  toMenu(*door);
  // The cursor key for an ANSI caller, the space bar for an AVATAR one.
  door->send(GetParam().emulation == Emulation::Ansi ? "\x1b[C" : " ");
  ASSERT_TRUE(door->waitFor(bytes().barStep(1))) << ::testing::PrintToString(door->received());
  door->send("\r");
  ASSERT_TRUE(door->waitFor(bytes().describeField())) << ::testing::PrintToString(door->received());
  door->send("More, \"dragons\"\r");
  EXPECT_EQ(door->wait(), 0) << door->errors();
  // The echo, the field's end and the clear before the door lets go.
  EXPECT_TRUE(door->waitFor("More, \"dragons\"")) << ::testing::PrintToString(door->received());
  EXPECT_TRUE(door->waitFor(bytes().clear())) << ::testing::PrintToString(door->received());
  // Nothing went wrong: the sysop hears only of the add.
  // (DORINFO1.DEF names no node.)
  const std::string node1 = GetParam().emulation == Emulation::Ansi ? ", node 1" : "";
  EXPECT_EQ(door->errors(), "wishlizt: board " + node.path().string() + node1 +
                                ", caller Author 3: request added as row 11: More, \"dragons\"\n");

  EXPECT_EQ(node.read("REQ.DAT"), sampleRequestsAfterAdding("Author 3", "More, \"dragons\""));
}

TEST_P(Calls, NukingTheCallersOwnRowThenSomeoneElses) {
  auto door = call();
  toMenu(*door);
  door->send("  ");  // two steps: Nuke
  ASSERT_TRUE(door->waitFor(bytes().barStep(2))) << ::testing::PrintToString(door->received());
  door->send("\r");
  ASSERT_TRUE(door->waitFor(bytes().rowField())) << ::testing::PrintToString(door->received());
  door->send("3\r");
  ASSERT_TRUE(door->waitFor("3" + bytes().rowFieldEnd())) << ::testing::PrintToString(door->received());
  // The request screen again, with row 3 nuked in both columns.
  ASSERT_TRUE(door->waitFor(bytes().at(10, 2) + "Nuked\r\n" + bytes().at(10, 49) + "Nuked\r\n"))
      << ::testing::PrintToString(door->received());
  ASSERT_TRUE(door->waitFor(bytes().menu())) << ::testing::PrintToString(door->received());

  door->send("  \r");
  ASSERT_TRUE(door->waitFor(bytes().rowField())) << ::testing::PrintToString(door->received());
  door->send("4\r");
  ASSERT_TRUE(door->waitFor("4" + bytes().rowFieldEnd() + "Not your request!\r\nPress [Enter] to continue.\r\n"))
      << ::testing::PrintToString(door->received());
  // Only Enter goes on; the other keys are not taken as an answer.
  door->send("x \x1b[C");
  EXPECT_EQ(door->drain(300ms), "");
  door->send("\r");
  ASSERT_TRUE(door->waitFor(bytes().menu())) << ::testing::PrintToString(door->received());
  door->send("\r");
  EXPECT_EQ(door->wait(), 0) << door->errors();

  std::string expected = sampleRequests();
  expected.replace(expected.find("Author 3\r\nA3\r\n"), 14, "Nuked\r\nNuked\r\n");
  EXPECT_EQ(node.read("REQ.DAT"), expected);
}

// Bytes a terminal sends for ALT chords and local extended keys, and every
// control byte, typed by the caller: no sysop function runs, nothing of it
// reaches REQ.DAT, the call goes on.
TEST_P(Calls, HostileBytesReachNoSysopFunctionAndNoField) {
  auto door = call();
  toMenu(*door);
  std::string keys = "\x1b"
                     "c\x1bj\x1bh\x1bx\x1br";
  keys += std::string("\0\x2E\0\x23\0\x24\0\x2D\0\x13", 10);  // NUL + the scan codes of ALT-C, H, J, X, R
  door->send(keys);
  door->drain(300ms);
  door->send(" \r");
  ASSERT_TRUE(door->waitFor(bytes().describeField())) << ::testing::PrintToString(door->received());
  std::string typed = "ok";
  for (int b = 0; b < 32; ++b) {
    if (b != '\r' && b != '\x1b' && b != '\b') typed.push_back(static_cast<char>(b));
  }
  typed += "x\x7F\x16\x01\x0C\x16\x01\x01!";  // DEL erases the x, as Backspace does
  door->send(typed + "\r");
  EXPECT_EQ(door->wait(), 0) << door->errors();

  for (const char* sysopText : {"Sysop Chat Mode", "shelled to DOS", "Hanging Up", "Returning to BBS"}) {
    EXPECT_EQ(door->received().find(sysopText), std::string::npos) << sysopText;
  }
  const std::string after = node.read("REQ.DAT");
  EXPECT_EQ(after.substr(after.size() - 15), "Author 3\r\nok!\r\n") << ::testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(Callers, Calls,
                         ::testing::Values(CallerCase{"AnsiOnSocketpair", Line::SocketPair, Emulation::Ansi},
                                           CallerCase{"AnsiOnPty", Line::Pty, Emulation::Ansi},
                                           CallerCase{"AvatarOnSocketpair", Line::SocketPair, Emulation::Avatar},
                                           CallerCase{"AvatarOnPty", Line::Pty, Emulation::Avatar}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace wishlizt::e2e
