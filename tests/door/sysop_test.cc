/*
 * Presses the sysop's ALT keys on a fake console and lets checkGuards() act on them: exit,
 * hang-up, time keys, shell and chat. A status of -1 from endStatus() means that the call went on,
 * any other value that it ended. Shell and chat run inside that one guard pass, so whatever
 * happens during them is arranged beforehand, through a hook on the shell or actions set on the
 * fake clock. The checks then compare what the caller was sent with what the sysop's screen
 * showed.
 */
#include "door/sysop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/guards.h"
#include "door/startup.h"
#include "input/keys.h"
#include "support/door_fixture.h"
#include "term/charset.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {
namespace {

using testing::altKey;
using testing::DoorOptions;
using testing::endStatus;
using testing::plainKey;
using testing::TestDoor;

constexpr uint8_t kAltC = 46, kAltH = 35, kAltJ = 36, kAltR = 19, kAltX = 45, kAltMinus = 130, kAltEquals = 131;
// The form feed clears the screen of the caller. Chat::typed() expects this text at the very start
// of the output, so nothing may be sent before the chat in a test that uses it.
const std::string kChatOpening =
    "\f\r\n\r\nSysop Chat Mode Entered...\r\n\r\nHello Test Caller, this is the Sysop.\r\n\r\n";
const std::string kChatEnd = "\r\n\r\nSysop Chat Mode Ended.\r\n\r\n";

// One guard pass with a sysop key waiting.
int sysopPress(TestDoor& door, uint8_t scanCode) {
  door.fake.console.press(altKey(scanCode));
  // Gives -1 when the pass returns normally, so "nothing happened" and "ended with status 0" stay
  // apart.
  return endStatus(door.run, [&] { checkGuards(door.run); });
}

TEST(SysopKeys, ExitKeysFollowTheirSetting) {
  for (uint8_t key : {kAltR, kAltX}) {
    TestDoor allowed;
    EXPECT_EQ(sysopPress(allowed, key), 0);
    EXPECT_EQ(allowed.fake.link.calls, std::vector<std::string>{"close"});

    TestDoor barred;
    // The setting is written before the key is pressed, as the guard pass reads it when it takes
    // the key.
    doorSetting(barred.run, DoorSetting::ExitKeys) = 0;
    EXPECT_EQ(sysopPress(barred, key), -1);
    EXPECT_TRUE(barred.fake.console.keys.empty()) << "read and dropped";
    EXPECT_TRUE(barred.fake.link.calls.empty());
  }
}

TEST(SysopKeys, HangUpThenExit) {
  TestDoor door;
  EXPECT_EQ(sysopPress(door, kAltH), 0);
  // The line is dropped by taking DTR down and raising it again, and the ordinary exit closes the
  // link after that.
  EXPECT_EQ(door.fake.link.calls, (std::vector<std::string>{"setDtr(0)", "setDtr(1)", "close"}));
}

TEST(SysopKeys, TimeKeysMoveTheClockByAMinute) {
  struct Case {
    uint8_t key;
    int16_t timeKeys, clockRunning;
    Ticks moved;
  };
  // Both settings must be on for a key to work. Time is given by moving the start of the call
  // later and taken by moving it earlier, hence the minus sign for ALT-minus.
  const Case cases[] = {
      {kAltMinus, 1, 1, -minutes(1)}, {kAltEquals, 1, 1, minutes(1)}, {kAltMinus, 1, 0, Ticks{}},
      {kAltEquals, 1, 0, Ticks{}},    {kAltMinus, 0, 1, Ticks{}},     {kAltEquals, 0, 1, Ticks{}},
  };
  for (const Case& c : cases) {
    TestDoor door;
    doorSetting(door.run, DoorSetting::TimeKeys) = c.timeKeys;
    doorSetting(door.run, DoorSetting::ClockRunning) = c.clockRunning;
    // Moves the clock off zero, so that a restarted countdown shows 10 and an untouched one its
    // initial 0.
    door.fake.clock.advance(seconds(10));
    const Ticks start = door.run.term.status.startTicks;
    EXPECT_EQ(sysopPress(door, c.key), -1);
    EXPECT_EQ(door.run.term.status.startTicks - start, c.moved) << int(c.key) << " " << c.timeKeys << c.clockRunning;
    EXPECT_EQ(door.run.call.idleStartSecond, c.moved != Ticks{} ? 10 : 0) << "the countdown restarts with a move";
  }
}

// The status row shows the minutes a key gave or took at once, and taking
// the last one ends the call as its time limit does.
TEST(SysopKeys, TimeKeysShowAtOnceAndCanEndTheCall) {
  TestDoor door;
  refreshStatus(door.run, 0);
  // From offset 71 on, the status row holds the time left.
  const std::string before = door.fake.console.row(25).substr(71);
  EXPECT_EQ(sysopPress(door, kAltEquals), -1);
  EXPECT_NE(door.fake.console.row(25).substr(71), before);
  EXPECT_NE(door.fake.console.row(25).find(" 21 min."), std::string::npos) << door.fake.console.row(25);
  int status = -1;
  // Stops at the first press that ends the call. The display stands at 21 minutes here, so 22
  // presses are enough to use them up, and the bound keeps a failure from looping forever.
  for (int i = 0; i < 22 && status == -1; ++i) status = sysopPress(door, kAltMinus);
  EXPECT_EQ(status, 0);
  EXPECT_NE(door.fake.link.sent.find("Time Limit Exceeded"), std::string::npos) << door.fake.link.sent;
}

TEST(SysopKeys, OtherKeysAndAltCInAChat) {
  TestDoor door;
  EXPECT_EQ(sysopPress(door, 30), -1);  // ALT-A is no sysop key
  EXPECT_TRUE(door.fake.console.keys.empty());

  // The flag is set by hand and no chat runs, so any chat text sent would come from a second one
  // being opened.
  doorSetting(door.run, DoorSetting::ChatActive) = 1;  // a chat is running
  door.fake.clock.advance(seconds(5));
  EXPECT_EQ(sysopPress(door, kAltC), -1);
  EXPECT_EQ(door.run.call.idleStartSecond, 5) << "only the countdown restarts";
  EXPECT_EQ(door.fake.link.sent, "");
}

TEST(SysopKeys, NothingTheCallerSendsReachesThem) {
  // The literal is split before "c" because \x takes every hex digit that follows: "\x1bc" would
  // be read as one escape.
  TestDoor door;
  std::string hostile = "\x1bj\x1bJ\x1bh\x1bH\x1bx\x1bX\x1b"
                        "c\x1br\x1b-\x1b=\x1b[24~\x1b\x1b";
  for (int b = 0; b < 256; ++b) hostile.push_back(static_cast<char>(b));
  door.fake.link.feed(hostile);
  const Ticks start = door.run.term.status.startTicks;
  // One guard pass and one getKey() for each byte, so the loop uses up the input exactly. The
  // compare shows that bytes come out in order, ESC and zero included, with no sequence joined
  // into a sysop key.
  for (size_t i = 0; i < hostile.size(); ++i) {
    ASSERT_EQ(endStatus(door.run, [&] { checkGuards(door.run); }), -1);
    Text key;
    ASSERT_EQ(endStatus(door.run, [&] { key = getKey(door.run); }), -1);
    ASSERT_EQ(key, hostile.substr(i, 1)) << "each byte is an ordinary key";
  }
  EXPECT_TRUE(door.fake.console.calls.empty()) << "no shell";
  EXPECT_TRUE(door.fake.link.calls.empty()) << "no hang-up, no exit";
  EXPECT_EQ(door.run.term.status.startTicks, start);
  EXPECT_EQ(door.fake.link.sent.find("Chat Mode"), std::string::npos);
}

TEST(DosShell, StepsAroundTheShell) {
  TestDoor door;
  refreshStatus(door.run, 1);
  // Moves only the local cursor, so the heading would land on a lower row if the shell did not
  // clear the screen first.
  showLocal(door.run, "\x1b[20;5H");  // the door was drawing far down the screen
  bool activeMeanwhile = false;
  int cursorRow = 0, cursorCol = 0;
  std::string localScreen;
  std::string sentBefore;
  int meanwhile = 0;
  // Runs while the shell is open, inside the guard pass that sysopPress() starts below. The state
  // has to be copied here because the door puts the screen and the flag back afterward.
  door.fake.console.onShell = [&] {
    activeMeanwhile = door.run.call.shellActive;
    cursorRow = door.fake.console.cursorRow();
    cursorCol = door.fake.console.cursorCol();
    // Rows 1 to 23 are the window without the status area. The bar after each row lets a search
    // tell where a row begins.
    for (int r = 1; r <= 23; ++r) localScreen += door.fake.console.row(r) + "|";
    sentBefore = door.fake.link.sent;
    // No sysop key is taken while the shell runs.
    door.fake.console.press(altKey(kAltX));
    // A guard pass within a guard pass: shellActive must hold ALT-X back without reading it, which
    // is why one key is still queued at the end.
    meanwhile = endStatus(door.run, [&] { checkGuards(door.run); });
  };
  EXPECT_EQ(sysopPress(door, kAltJ), -1);
  EXPECT_TRUE(activeMeanwhile);
  EXPECT_EQ(meanwhile, -1);
  EXPECT_EQ(door.fake.console.keys.size(), 1u);
  EXPECT_EQ(cursorRow, 5);
  EXPECT_EQ(cursorCol, 1);
  EXPECT_EQ(sentBefore, "\r\n\r\nThe Sysop has stepped out to a shell...\r\n");
  // The heading starts on row 2, under the line end, whatever the door drew before.
  EXPECT_EQ(localScreen.find("|Sysop Shell:   "), 80u) << localScreen;
  EXPECT_NE(localScreen.find("|Type EXIT to return to the door   "), std::string::npos) << localScreen;
  EXPECT_EQ(localScreen.find("stepped out"), std::string::npos) << "the local screen was cleared";
  EXPECT_EQ(door.fake.link.sent, sentBefore + "\r\n\r\nThe Sysop is back from the shell, thanks for waiting!\r\n\r\n");
  EXPECT_FALSE(door.run.call.shellActive);
  EXPECT_EQ(doorSetting(door.run, DoorSetting::ChatOrShellDone), 1);
  EXPECT_NE(door.fake.console.row(25).find("Test Caller"), std::string::npos) << "status area redrawn";
}

TEST(DosShell, OnlyTheSysopsOwnLocalRunOrTheOptionOpensIt) {
  struct Case {
    const char* dropFile;
    bool option, shell;
  };
  // All three runs are local. An empty path is a run without a drop file and may open the shell; a
  // drop file that leads to local mode may not, unless the option allows it.
  const Case cases[] = {{"", false, true}, {"COM0-DOOR.SYS", false, false}, {"DOOR.SYS", true, true}};
  for (const Case& c : cases) {
    TestDoor door(DoorOptions{.local = true});
    door.run.dropFilePath = c.dropFile;
    door.run.options.sysopShell = c.option;
    bool ran = false;
    door.fake.console.onShell = [&] { ran = true; };
    EXPECT_EQ(sysopPress(door, kAltJ), -1);
    EXPECT_EQ(ran, c.shell) << c.dropFile << (c.option ? " --sysop-shell" : "");
    if (!c.shell) {
      EXPECT_EQ(door.fake.link.sent, "") << "nothing of a shell reaches the line";
    }
  }
}

// A chat opened with ALT-C; `script` runs once the chat has flushed input.
struct Chat {
  // Sets up a chat as a script: actions are queued on the clock first, then run() presses ALT-C
  // and returns when the chat or the call is over. The actions hold a pointer to this object, so
  // it must stay in place until run() is done.
  TestDoor door;
  // The moment from which the offsets count. A test that advances the clock before its script has
  // to set it again.
  Ticks t0;
  std::vector<std::string> endRows;  // the local window as the chat ended, before the redraw
  explicit Chat(const DoorOptions& options = {}) : door(options) {
    startClock(door.run);
    refreshStatus(door.run, 1);
  }
  // Keeps the local window as the chat ends; the link's reactions go in
  // order, so a test asks for this one where no other waits before it.
  void keepEndRows() {
    door.fake.link.when(kChatEnd, [this] {
      for (int r = 1; r <= 23; ++r) endRows.push_back(door.fake.console.row(r));
    });
  }
  // Gives an empty string for a row out of range, and so also when keepEndRows() was not called or
  // the chat did not reach its closing text.
  std::string endRow(int r) const {
    return r >= 1 && r <= static_cast<int>(endRows.size()) ? endRows[static_cast<size_t>(r - 1)] : "";
  }
  void at(Ticks offset, std::function<void()> action) { door.fake.clock.at(t0 + offset, std::move(action)); }
  void sysopTypes(Ticks offset, const std::string& text) {
    // The text is copied into the action, since it runs long after this call has returned.
    at(offset, [this, text] { door.fake.console.type(text); });
  }
  void callerTypes(Ticks offset, const std::string& text) {
    at(offset, [this, text] { door.fake.link.feed(text); });
  }
  int run() {
    door.fake.console.press(altKey(kAltC));
    return endStatus(door.run, [&] { checkGuards(door.run); });
  }
  // What both sides typed, between the opening and the closing texts.
  std::string typed() const {
    // Works on the bytes sent to the caller, so it includes the echo of both sides' typing,
    // erasures and line ends.
    const std::string& sent = door.fake.link.sent;
    EXPECT_EQ(sent.rfind(kChatOpening, 0), 0u) << sent;
    const size_t end = sent.rfind(kChatEnd);
    EXPECT_NE(end, std::string::npos) << sent;
    // Without this check, a closing text found before the end of the opening would make the length
    // below wrap around to a huge value.
    if (end == std::string::npos || end < kChatOpening.size()) return sent;
    return sent.substr(kChatOpening.size(), end - kChatOpening.size());
  }
  // The local row that starts with `text` as the chat ended, or 0.
  int rowStarting(const std::string& text) const {
    for (int r = 1; r <= static_cast<int>(endRows.size()); ++r) {
      if (endRow(r).rfind(text, 0) == 0) return r;
    }
    return 0;
  }
};

TEST(SysopChat, OpensAndClosesWithItsTexts) {
  Chat chat;
  chat.keepEndRows();
  // Anything scripted needs an offset late enough to follow the flush at the opening, or it would
  // be dropped with the input typed earlier.
  chat.sysopTypes(Ticks{2}, "\x1b");
  EXPECT_EQ(chat.run(), -1);
  EXPECT_EQ(chat.typed(), "");
  EXPECT_EQ(chat.door.fake.link.sent.find("ESC to End"), std::string::npos) << "the hint is the sysop's alone";
  // The local window is read as it was when the closing text went out, because the redraw that
  // follows removes the hint.
  EXPECT_NE(chat.rowStarting("\xFE ESC to End Chat Mode"), 0);
  EXPECT_EQ(doorSetting(chat.door.run, DoorSetting::ChatOrShellDone), 1);
  EXPECT_EQ(doorSetting(chat.door.run, DoorSetting::ChatActive), 0);
  EXPECT_EQ(doorSetting(chat.door.run, DoorSetting::ClockRunning), 1);
}

// The caller goes on where the chat found them: the window, its colours,
// the cursor and the colour in force as they were, for an ANSI and an
// AVATAR caller alike; the local screen too.
TEST(SysopChat, PutsTheCallersScreenBackAfterward) {
  for (const int16_t emulation : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(emulation == 1 ? "ANSI" : "AVATAR");
    Chat chat(DoorOptions{.emulation = emulation});
    clearScreen(chat.door.run);
    gotoXY(chat.door.run, 3, 10);
    // Two texts in different colours, one of them near the right edge of the last row, then the
    // cursor and the colour set to something else. Cells, cursor and colour can thus each fail on
    // their own.
    setColor(chat.door.run, 14, 1);
    sendText(chat.door.run, "A wish");
    gotoXY(chat.door.run, 23, 79);
    setColor(chat.door.run, 12, 4);
    sendText(chat.door.run, "\x10");
    gotoXY(chat.door.run, 20, 5);
    setColor(chat.door.run, 7, 0);
    // A copy, as the chat goes on to draw over the console's own buffer.
    const ScreenBuffer before = chat.door.fake.console.screen();
    const CursorPos cursor = cursorAt(chat.door.run);
    const uint8_t attr = currentAttr(chat.door.run);
    chat.callerTypes(Ticks{2}, "hello there");
    chat.sysopTypes(Ticks{4}, "\x1b");
    EXPECT_EQ(chat.run(), -1);
    for (int r = 1; r <= 23; ++r) {
      for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(chat.door.fake.console.screen().at(r, c), before.at(r, c)) << r << "," << c;
      }
    }
    EXPECT_EQ(cursorAt(chat.door.run).row, cursor.row);
    EXPECT_EQ(cursorAt(chat.door.run).col, cursor.col);
    EXPECT_EQ(currentAttr(chat.door.run), attr);
    const std::string& sent = chat.door.fake.link.sent;
    // What follows the closing text is the redraw alone, so the earlier "A wish" and the chat's
    // "hello" in the output do not count.
    const std::string after = sent.substr(sent.rfind(kChatEnd) + kChatEnd.size());
    EXPECT_NE(after.find("A wish"), std::string::npos) << after;
    EXPECT_EQ(after.find("hello"), std::string::npos) << "the chat's text is gone";
  }
}

TEST(SysopChat, KeysTypedBeforeTheChatAreDropped) {
  Chat chat;
  chat.door.fake.link.feed("early");
  chat.door.fake.console.type("soon");
  // Put in front of "soon", so that those keys are still waiting when the chat opens. run() would
  // press ALT-C itself, so the guard pass is started directly.
  chat.door.fake.console.keys.push_front(altKey(kAltC));
  chat.sysopTypes(Ticks{2}, "\x1b");
  EXPECT_EQ(endStatus(chat.door.run, [&] { checkGuards(chat.door.run); }), -1);
  EXPECT_EQ(chat.typed(), "");
}

TEST(SysopChat, OnlyTheSysopsEscEndsIt) {
  Chat chat;
  chat.callerTypes(Ticks{2}, "hi\x1b");
  chat.sysopTypes(Ticks{4}, "ok");
  chat.callerTypes(Ticks{6}, "\x1b");  // after the sysop's turn: still the caller's ESC
  chat.sysopTypes(Ticks{8}, "!\x1b");
  EXPECT_EQ(chat.run(), -1);
  // Neither ESC of the caller is echoed or ends the chat; both sides' letters join into one line.
  EXPECT_EQ(chat.typed(), "hiok!");
}

TEST(SysopChat, WrapsTheUnfinishedWordAtTheEightiethCharacter) {
  Chat chat;
  chat.keepEndRows();
  std::string words;
  for (int i = 0; i < 7; ++i) words += "abcdefghi ";   // 70 characters, the last a blank
  const std::string text = words + "abcdefghijklmno";  // 85
  chat.sysopTypes(Ticks{2}, text);
  chat.sysopTypes(Ticks{4}, "\x1b");
  EXPECT_EQ(chat.run(), -1);

  std::string erase;
  for (int i = 0; i < 9; ++i) erase += "\b \b";
  // The first 79 characters go out as typed, ending in "abcdefghi". The 80th, "j", starts the
  // wrap: nine letters are rubbed out, a new line begins, the whole word is sent again with its
  // "j", and "klmno" follows.
  EXPECT_EQ(chat.typed(), text.substr(0, 79) + erase + "\r\n" + "abcdefghij" + "klmno");
  const int first = chat.rowStarting(words);
  ASSERT_NE(first, 0);
  // The row keeps the 70 characters before the word, its last blank included, and the ten cells
  // that the word had begun to fill are blank again.
  EXPECT_EQ(chat.endRow(first), words + std::string(10, ' '));
  EXPECT_EQ(chat.endRow(first + 1), "abcdefghijklmno" + std::string(65, ' '));
  EXPECT_EQ(chat.door.run.chatLine, "abcdefghijklmno");
}

TEST(SysopChat, WrapEdges) {
  struct Case {
    std::string typed;
    std::string sent;
    std::string lineAfter;
  };
  const std::string x79(79, 'x');
  // With no blank in the line nothing is erased or sent, but chatLine starts afresh after 80
  // characters. A blank in the 80th place is replaced by the line end; one in the 79th has been
  // sent already, so only the line end comes before "a".
  const Case cases[] = {
      {std::string(80, 'x') + "yz", std::string(80, 'x') + "yz", "yz"},        // no blank: runs on
      {x79 + " ab", x79 + "\r\n" + "ab", "ab"},                                // the 80th is the blank
      {std::string(78, 'x') + " ab", std::string(78, 'x') + " \r\nab", "ab"},  // the 79th is the blank
  };
  for (const Case& c : cases) {
    Chat chat;
    chat.callerTypes(Ticks{2}, c.typed);
    chat.sysopTypes(Ticks{200}, "\x1b");
    EXPECT_EQ(chat.run(), -1);
    EXPECT_EQ(chat.typed(), c.sent) << c.typed;
    EXPECT_EQ(chat.door.run.chatLine, c.lineAfter) << c.typed;
  }
}

TEST(SysopChat, EnterAndBackspace) {
  Chat chat;
  chat.sysopTypes(Ticks{2}, "\b");  // on an empty line: nothing
  chat.sysopTypes(Ticks{4}, "ab\b\b\b\rc");
  chat.sysopTypes(Ticks{6}, "\x1b");
  EXPECT_EQ(chat.run(), -1);
  // Two characters give two erasures. The third backspace meets an empty line and sends nothing,
  // so it cannot rub out the line above.
  EXPECT_EQ(chat.typed(), "ab\b \b\b \b\r\nc");
}

// Most terminals send DEL for Backspace; a UTF-8 caller's é is one
// character to erase, as it is one cell on the screen.
TEST(SysopChat, DelErasesForEveryCaller) {
  for (const bool utf8 : {false, true}) {
    Chat chat;
    useCallerCharset(chat.door.run, utf8 ? LinkCharset::Utf8 : LinkCharset::Cp437);
    // Three DELs for two characters: the third has nothing to erase, and in UTF-8 the two bytes of
    // é go with one DEL.
    chat.callerTypes(Ticks{2}, utf8 ? "a\xc3\xa9\x7f\x7f\x7f"
                                      "c"
                                    : "a\x82\x7f\x7f\x7f"
                                      "c");
    chat.sysopTypes(Ticks{4}, "\x7f"
                              "d\x1b");
    EXPECT_EQ(chat.run(), -1);
    // The chat's own texts are translated too, so the typing is looked for.
    const std::string typed = std::string("a") + (utf8 ? "\xc3\xa9" : "\x82") + "\b \b\b \bc\b \bd";
    EXPECT_NE(chat.door.fake.link.sent.find("\r\n" + typed + kChatEnd), std::string::npos) << utf8;
    EXPECT_EQ(chat.door.run.chatLine, "d");
  }
}

TEST(SysopChat, ExtendedLocalKeysAreSkipped) {
  Chat chat;
  chat.at(Ticks{2}, [&] {
    chat.door.fake.console.press(testing::extendedKey(72));
    // Typed straight after the cursor key, so a second half of that key left unread would appear
    // before the "u".
    chat.door.fake.console.type("u");
  });
  chat.sysopTypes(Ticks{4}, "\x1b");
  EXPECT_EQ(chat.run(), -1);
  EXPECT_EQ(chat.typed(), "u");
}

TEST(SysopChat, CallersKeysWhileAltIsHeldAppearOnceEach) {
  Chat chat;
  chat.at(Ticks{2}, [&] {
    for (int i = 0; i < 3; ++i) chat.door.fake.console.press(altKey(30));
    // The caller's bytes arrive in the same instant as the three ALT keys, so a chat that repeated
    // its last character for a key it skips would show one twice.
    chat.door.fake.link.feed("xyz");
  });
  chat.sysopTypes(Ticks{10}, "\x1b");
  EXPECT_EQ(chat.run(), -1);
  EXPECT_EQ(chat.typed(), "xyz");
}

TEST(SysopChat, AltKeysInsideTheChat) {
  Chat chat;
  chat.at(Ticks{100}, [&] {
    chat.door.fake.console.press(altKey(kAltC));
    chat.door.fake.console.press(altKey(kAltMinus));
    chat.door.fake.console.press(altKey(kAltEquals));
  });
  const Ticks start = chat.door.run.term.status.startTicks;
  chat.sysopTypes(Ticks{200}, "\x1b");
  EXPECT_EQ(chat.run(), -1);
  const std::string& sent = chat.door.fake.link.sent;
  // First and last find are the same place when the word occurs once.
  EXPECT_EQ(sent.find("Entered"), sent.rfind("Entered")) << "no chat inside the chat";
  EXPECT_EQ(chat.door.run.term.status.startTicks, start) << "time keys do nothing while the clock is paused";
}

TEST(SysopChat, ClockPausesAndGivesTheMinutesBack) {
  Chat chat;
  chat.door.fake.clock.advance(minutes(5));
  // The offsets below have to count from after the five minutes, or the first action would already
  // be overdue.
  chat.t0 = chat.door.fake.clock.total;
  std::string meanwhile;
  chat.at(Ticks{100}, [&] { meanwhile = chat.door.fake.console.row(25).substr(71); });
  chat.sysopTypes(minutes(3), "\x1b");
  EXPECT_EQ(chat.run(), -1);
  EXPECT_EQ(meanwhile, " Paused  ");
  Session& run = chat.door.run;
  // The limit is 20 minutes less one second. Five minutes passed before the chat and the three
  // inside it are not charged, which leaves 15 minutes less that second.
  EXPECT_EQ(run.term.status.timeLimitTicks - elapsedTicks(run), minutes(15) - seconds(1))
      << "15 minutes from the chat's end";
  refreshStatus(run, 0);
  EXPECT_EQ(chat.door.fake.console.row(25).substr(71), " 15 min. ");
}

TEST(SysopChat, CarrierLossEndsItWithTheClockPaused) {
  Chat chat;
  chat.at(Ticks{50}, [&] { chat.door.fake.link.carrier = false; });
  EXPECT_EQ(chat.run(), 0);
  // The end is thrown out of the chat, so the steps that would restart the clock are skipped. The
  // purge in the list below is the flush from the chat's opening.
  EXPECT_EQ(doorSetting(chat.door.run, DoorSetting::ClockRunning), 0);
  EXPECT_EQ(chat.door.fake.link.calls, (std::vector<std::string>{"purgeInput", "close"})) << "no hang-up";
}

TEST(SysopChat, TimeRunsOutInsideIt) {
  Chat chat;
  // Leaves 200 ticks from now. The limit still ends the call, although the clock display is paused
  // during the chat.
  chat.door.run.term.status.timeLimitTicks = elapsedTicks(chat.door.run) + Ticks{200};
  Ticks endedAt{-1};
  chat.door.fake.link.when("Time Limit Exceeded", [&] { endedAt = chat.door.fake.clock.total; });
  EXPECT_EQ(chat.run(), 0);
  // At about 18.2 ticks a second, 27 ticks past the limit are 1.48 seconds and round to -1, while
  // 28 are 1.54 and round to -2.
  EXPECT_EQ(endedAt, Ticks{200 + 28}) << "the first tick at which the seconds left round below -1";
  // Asleep in between: the clock shows "Paused", so no minute wakes it.
  EXPECT_LE(chat.door.fake.host.releases, 2);
}

}  // namespace
}  // namespace wishlizt
