// Callers on today's terminals, on the real binary with the demo board: a
// UTF-8 caller, --charset=auto against terminals that answer one way, the
// other or not at all, the default left as it was, and the caller's bytes
// under whatever TERM the board gives the door.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/temp_board.h"
#include "e2e/harness.h"
#include "platform/cp437.h"
#include "support/link_io.h"
#include "term/charset.h"

namespace wishlizt::e2e {
namespace {

const std::string kProbe = "\r\x1b[6n\xc3\xa7\x1b[6n";
const std::string kUtf8Hint = "[\xe2\x97\x84, \xe2\x96\xba, SPACE]";  // [◄, ►, SPACE]
const std::string kCp437Hint = "[\x11, \x10, SPACE]";

// Why `bytes` is no well-formed UTF-8, or empty when it is.
std::string utf8Fault(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 0;
    if (length == 0 || i + length > bytes.size()) return "byte " + std::to_string(b) + " at " + std::to_string(i);
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return "a broken character at " + std::to_string(i);
    }
    i += length;
  }
  return {};
}

// Every clear is followed by a home, and no form feed is left to clear.
std::string unhomedClear(const std::string& bytes) {
  if (bytes.find('\f') != std::string::npos) return "a form feed";
  for (size_t at = bytes.find("\x1b[2J"); at != std::string::npos; at = bytes.find("\x1b[2J", at + 1)) {
    if (bytes.compare(at + 4, 3, "\x1b[H") != 0) return "a clear at " + std::to_string(at) + " not homed";
  }
  return {};
}

struct Board {
  Board() { setUpCall(node, "AUTHOR 3"); }
  std::unique_ptr<DoorProcess> start(std::vector<std::string> options, const Launch& launch = {}) {
    options.push_back("DOOR.SYS");
    return std::make_unique<DoorProcess>(node.path(), options, launch);
  }
  NodeFolder node;
};

// From the info screen to "Describe your request:", then the keys given.
void addRequest(DoorProcess& door, const NodeFolder& node, const std::string& hint, const std::string& keys,
                bool infoStopped = false) {
  if (infoStopped) {
    ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << ::testing::PrintToString(door.received());
    door.drain(300ms);
  } else if (hint == kUtf8Hint) {
    // The screen's end as a UTF-8 caller gets it.
    CharsetState state;
    std::string info;
    translateToUtf8(state, node.read("INFO.ANS"), info);
    ASSERT_TRUE(door.waitFor(info.substr(info.size() - 12))) << ::testing::PrintToString(door.received());
    door.drain(150ms);
  } else {
    ASSERT_TRUE(waitForInfoScreen(door, node)) << ::testing::PrintToString(door.received());
  }
  door.send("\r");
  ASSERT_TRUE(door.waitFor(hint)) << ::testing::PrintToString(door.received());
  ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << ::testing::PrintToString(door.received());
  door.send("\x1b[C");
  ASSERT_TRUE(door.waitFor(testing::expect::barStep(1))) << ::testing::PrintToString(door.received());
  door.send("\r");
  ASSERT_TRUE(door.waitFor("\x1b[46D")) << ::testing::PrintToString(door.received());
  door.send(keys);
}

TEST(Utf8Caller, SeesTheScreensInUtf8AndLeavesCodePage437) {
  Board board;
  auto door = board.start({"--charset=utf8"});
  // Backspace as DEL, an arrow key whole and one cut in three, then Enter.
  ASSERT_NO_FATAL_FAILURE(addRequest(*door, board.node, kUtf8Hint, "Cafx\x7f\xc3"));
  std::this_thread::sleep_for(10ms);
  door->send("\xa9\x1b[D\x1b");
  std::this_thread::sleep_for(10ms);
  door->send("[");
  std::this_thread::sleep_for(10ms);
  door->send("C\r");
  EXPECT_EQ(door->wait(), 0) << door->errors();
  door->drain();
  EXPECT_EQ(board.node.read("REQ.DAT"), sampleRequestsAfterAdding("Author 3", "Caf\x82"));

  const std::string& seen = door->received();
  EXPECT_EQ(utf8Fault(seen), "");
  EXPECT_EQ(unhomedClear(seen), "");
  // Each glyph of the two screens, as the terminal is to draw it.
  std::set<uint8_t> glyphs;
  for (const std::string name : {"INFO.ANS", "REQUEST.ANS"}) {
    for (const char c : board.node.read(name)) {
      if (static_cast<uint8_t>(c) >= 0x80) glyphs.insert(static_cast<uint8_t>(c));
    }
  }
  ASSERT_GE(glyphs.size(), 10u) << "the demo screens draw boxes and shades";
  for (const uint8_t g : glyphs) EXPECT_NE(seen.find(cp437ToUtf8(g)), std::string::npos) << "glyph " << int(g);
  EXPECT_NE(seen.find("\x1b[0;37;40m\x1b[2J\x1b[H\x1b[2J\x1b[H"
                      "Press S to Stop or P to Pause"),
            std::string::npos)
      << "the hint's form feed is a clear that homes";
  EXPECT_NE(seen.find(testing::expect::at(8, 2) + "A1\r\n" + testing::expect::at(8, 49) + "Author 1\r\n"),
            std::string::npos);
  EXPECT_NE(seen.find("Cafx\b \b\xc3\xa9\x1b[0;37;40m\x1b[35m\x1b[40m\r\n"), std::string::npos)
      << "echoed in UTF-8; the arrows changed nothing";
}

// A board that passes a CP437 caller's keys on as typed, to the door at
// utf8: the bytes that are no UTF-8 are the CP437 bytes they are, the last
// one too, which waits only a moment for more.
TEST(Utf8Caller, RawCodePage437KeysAreStoredAsTyped) {
  Board board;
  auto door = board.start({"--charset=utf8"});
  ASSERT_NO_FATAL_FAILURE(addRequest(*door, board.node, kUtf8Hint, "Caf\x82 \x81 \xe1"));
  ASSERT_TRUE(door->waitFor("Caf\xc3\xa9 \xc3\xbc \xc3\x9f")) << ::testing::PrintToString(door->received());
  door->send("\r");
  EXPECT_EQ(door->wait(), 0) << door->errors();
  EXPECT_EQ(board.node.read("REQ.DAT"), sampleRequestsAfterAdding("Author 3", "Caf\x82 \x81 \xe1"));
}

// The terminal's side of --charset=auto: it answers the two position
// questions as `answer` says, and the caller adds "Café" as its terminal
// sends it.
struct AutoCase {
  const char* name;
  std::string answers;  // empty: a terminal that never answers
  bool utf8;
};

class AutoCharset : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoCharset, TheAnswersDecideAndNeverReachTheBoard) {
  const AutoCase& c = GetParam();
  Board board;
  auto door = board.start({"--charset", "AUTO"});
  ASSERT_TRUE(door->waitFor(kProbe)) << ::testing::PrintToString(door->received());
  EXPECT_EQ(door->received(), kProbe) << "the probe goes before anything else";
  // Between the answers the caller presses S: kept, it stops the info
  // screen at its first piece.
  const bool answering = !c.answers.empty();
  if (answering) {
    const size_t second = c.answers.find('\x1b', 1);
    door->send(c.answers.substr(0, second) + "s" + c.answers.substr(second));
  }
  const std::string cafe = c.utf8 ? "Caf\xc3\xa9\r" : "Caf\x82\r";
  ASSERT_NO_FATAL_FAILURE(addRequest(*door, board.node, c.utf8 ? kUtf8Hint : kCp437Hint, cafe, answering));
  EXPECT_EQ(door->wait(), 0) << door->errors();
  door->drain();
  EXPECT_EQ(board.node.read("REQ.DAT"), sampleRequestsAfterAdding("Author 3", "Caf\x82"));
  const std::string& seen = door->received();
  EXPECT_EQ(seen.find("\x1b[6n", kProbe.size()), std::string::npos) << "asked once";
  const std::string clear = c.utf8 ? "\x1b[0;37;40m\x1b[2J" : "\x1b[0m\x1b[2J";
  EXPECT_EQ(seen.compare(kProbe.size(), clear.size(), clear), 0) << "the clear wipes the probe's trace";
  const std::string info = board.node.read("INFO.ANS");
  EXPECT_EQ(seen.find(info.substr(info.size() - 12)) == std::string::npos, answering) << "stopped by the S";
  EXPECT_EQ(seen.find("6n"), 3u) << "nothing of the answers echoed";
  if (c.utf8) {
    EXPECT_EQ(utf8Fault(seen), "");
    EXPECT_EQ(unhomedClear(seen), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, AutoCharset,
                         ::testing::Values(AutoCase{"Utf8", "\x1b[24;1R\x1b[24;2R", true},
                                           AutoCase{"Cp437", "\x1b[24;1R\x1b[24;3R", false},
                                           AutoCase{"Silent", "", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// On a DOOR32.SYS socket the telnet offers go first, then the question; the
// answers come in amid the client's replies.
TEST(AutoCharsetTelnet, NegotiationFirstThenTheProbe) {
  Board board;
  board.node.write("DOOR32.SYS", door32Sys(2, 0, "AUTHOR 3"));
  DoorProcess door(board.node.path(), {"--charset=auto", "DOOR32.SYS"});
  const std::string offers = testing::byteString({255, 251, 1, 255, 251, 3, 255, 253, 3});
  ASSERT_TRUE(door.waitFor(offers + kProbe)) << ::testing::PrintToString(door.received());
  door.send(testing::byteString({255, 253, 1}) + "\x1b[3;1R" + testing::byteString({255, 253, 3}) + "\x1b[3;2R");
  ASSERT_TRUE(door.waitFor("Press S to Stop or P to Pause")) << ::testing::PrintToString(door.received());
  const std::string& seen = door.received();
  const std::string clear = "\x1b[0;37;40m\x1b[2J\x1b[H";
  EXPECT_EQ(seen.substr(offers.size() + kProbe.size(), clear.size()), clear) << "taken for UTF-8";
  door.hangUp();
  EXPECT_EQ(door.wait(5s), 0) << door.errors();
}

// The same keys, the same bytes: with no option, with cp437, and with a
// set the door does not know.
TEST(DefaultCharset, BytesAsTheyWere) {
  std::vector<std::string> seen;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--charset=cp437"}, {"--charset", "IBM437"}, {"--charset=us-ascii"}}) {
    Board board;
    auto door = board.start(options);
    ASSERT_NO_FATAL_FAILURE(addRequest(*door, board.node, kCp437Hint, "Caf\x82\r"));
    EXPECT_EQ(door->wait(), 0) << door->errors();
    door->drain();
    EXPECT_EQ(board.node.read("REQ.DAT"), sampleRequestsAfterAdding("Author 3", "Caf\x82"));
    seen.push_back(door->received());
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].rfind(testing::expect::kClear + testing::expect::kClear + "\fPress S", 0), 0u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[0]) << i;
}

// Some boards set TERM for their doors; the caller on the pty must not see
// that in its colours.
TEST(CallerOnAPty, MenuBytesUnderEveryTerm) {
  std::vector<std::string> menus;
  for (const char* term : {"TERM=xterm", "TERM=vt100", "TERM=dumb", "TERM"}) {
    Board board;
    Launch launch;
    launch.line = Line::Pty;
    launch.env = {term};
    auto door = board.start({}, launch);
    ASSERT_TRUE(waitForInfoScreen(*door, board.node)) << term;
    door->send("\r");
    ASSERT_TRUE(door->waitFor(testing::expect::menu())) << term << ": " << ::testing::PrintToString(door->received());
    door->send("\x1b[C");
    ASSERT_TRUE(door->waitFor(testing::expect::barStep(1))) << term;
    door->send("\x1b[C");
    ASSERT_TRUE(door->waitFor(testing::expect::barStep(2))) << term;
    menus.push_back(door->received());
    door->hangUp();
    door->wait();
  }
  for (size_t i = 1; i < menus.size(); ++i) EXPECT_EQ(menus[i], menus[0]) << i;
}

}  // namespace
}  // namespace wishlizt::e2e
