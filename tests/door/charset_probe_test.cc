// --charset=auto at start-up: the question to the caller's terminal, what
// its answers decide, and that nothing of them reaches the door as keys.
#include "door/charset_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "door/startup.h"
#include "input/keys.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "support/vterm_screen.h"
#include "term/charset.h"

namespace wishlizt {
namespace {

const std::string kProbe = "\r\x1b[6n\xc3\xa7\x1b[6n";
const std::string kClear = "\x1b[0m\x1b[2J";
const std::string kUtf8Clear = "\x1b[0;37;40m\x1b[2J\x1b[H";

// Start-up on the fakes for a caller with the graphics flag given.
struct Start {
  explicit Start(Charset charset, const char* ansiFlag = "1", const char* port = "1") {
    run.options.charset = charset;
    run.caller = CallerInfo{"Anne", "2400 Baud", port, "20", "10", ansiFlag, ""};
  }
  void init() { testing::initForCaller(run); }
  // The keys waiting once start-up is done.
  std::string keys() {
    std::string got;
    while (keyWaiting(run) != 0) got += readKey(run);
    return got;
  }
  testing::FakePlatform fake;
  Session run{fake.platform()};
};

TEST(CharsetProbe, AnswersDecide) {
  struct Case {
    const char* what;
    std::string answers;
    bool utf8;
    std::string keys = "";  // what reaches the door of the answers
  };
  const Case cases[] = {
      {"one column: UTF-8", "\x1b[5;1R\x1b[5;2R", true},
      {"two columns: one byte a character", "\x1b[12;1R\x1b[12;3R", false},
      {"three columns: no UTF-8 either", "\x1b[5;1R\x1b[5;4R", false},
      {"a wrap to the next row decides nothing", "\x1b[5;80R\x1b[6;1R", false},
      {"one answer only", "\x1b[5;10R", false},
      {"no answer", "", false},
      {"numbers too long to be positions are no answers", "\x1b[12345;1R\x1b[12345;2R", false,
       "\x1b[12345;1R\x1b[12345;2R"},
  };
  for (const Case& c : cases) {
    Start start(Charset::Auto);
    start.fake.link.whenSentFeed(kProbe, c.answers);
    start.init();
    EXPECT_EQ(translated(start.run.term.charset), c.utf8) << c.what;
    const std::string& sent = start.fake.link.sent;
    // The probe goes first; the clear (homed for UTF-8) wipes its trace.
    EXPECT_EQ(sent, kProbe + (c.utf8 ? kUtf8Clear : kClear)) << c.what;
    EXPECT_EQ(start.keys(), c.keys) << c.what;
    // The sysop hears what was decided, the caller nothing of it.
    const std::string logged = start.fake.log.text();
    EXPECT_NE(logged.find(c.utf8 ? "takes UTF-8" : "CP437"), std::string::npos) << c.what << ": " << logged;
  }
}

// Just under a second and a half, on the fake clock that moves only while
// the door waits.
TEST(CharsetProbe, NoAnswerGivesCodePage437WithinASecondAndAHalf) {
  Start start(Charset::Auto);
  const Ticks before = start.fake.clock.total;
  start.init();
  EXPECT_FALSE(translated(start.run.term.charset));
  EXPECT_LE(start.fake.clock.total - before, Ticks{27});
  EXPECT_GE(start.fake.clock.total - before, Ticks{26}) << "the answers had their time";
}

TEST(CharsetProbe, WhatTheCallerTypedMeanwhileIsKeptInOrder) {
  for (const bool utf8Answer : {true, false}) {
    Start start(Charset::Auto);
    const std::string second = utf8Answer ? "\x1b[5;2R" : "\x1b[5;3R";
    start.fake.link.whenSentFeed(kProbe, "a\x1b[5;1R"
                                         "b\x1b[A\x1b\x1b[" +
                                             second.substr(2) + "c\xc3\xa9");
    start.init();
    EXPECT_EQ(translated(start.run.term.charset), utf8Answer);
    // Under UTF-8 the é typed ahead is decoded like any other key.
    EXPECT_EQ(start.keys(), std::string("ab\x1b[A\x1b"
                                        "c") +
                                (utf8Answer ? "\x82" : "\xc3\xa9"))
        << utf8Answer;
  }
}

// A caller's terminal as it takes the probe: where its cursor starts, how
// it reads bytes, and how wide it draws the ambiguous characters of East
// Asian text (box drawing, most accented letters; c with cedilla is not
// one). It answers each position question.
struct ModelTerminal {
  enum Kind { Utf8, Cp437, Latin1 } kind;
  int row, col;
  bool pendingWrap = false;  // at the right margin, wrapping on the next character
  bool wideAmbiguous = false;

  std::string take(const std::string& bytes) {
    std::string answers;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == '\r') {
        col = 1;
        pendingWrap = false;
      } else if (bytes.compare(i, 4, "\x1b[6n") == 0) {
        answers += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
        i += 3;
      } else if (kind == Utf8 && b >= 0xC0) {
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        const std::string character = bytes.substr(i, length);
        const bool ambiguous = character != "\xc3\xa7";
        put(ambiguous && wideAmbiguous ? 2 : 1);
        i += length - 1;
      } else if (kind == Latin1 && b >= 0x80 && b <= 0x9F) {
        // A C1 control: no glyph.
      } else {
        put(1);
      }
    }
    return answers;
  }

  void put(int width) {
    if (pendingWrap) {
      ++row;
      col = 1;
      pendingWrap = false;
    }
    col += width;
    if (col > 80) {
      col = 80;
      pendingWrap = true;
    }
  }
};

TEST(CharsetProbe, TellsTerminalsApart) {
  const struct {
    const char* what;
    ModelTerminal terminal;
    bool utf8;
  } cases[] = {
      {"UTF-8", {ModelTerminal::Utf8, 5, 10}, true},
      {"UTF-8 drawing ambiguous characters wide", {ModelTerminal::Utf8, 5, 10, false, true}, true},
      {"UTF-8 with the cursor waiting to wrap at column 80", {ModelTerminal::Utf8, 24, 80, true}, true},
      {"UTF-8 at the bottom right", {ModelTerminal::Utf8, 25, 80, true, true}, true},
      {"code page 437", {ModelTerminal::Cp437, 5, 10}, false},
      {"code page 437 waiting to wrap", {ModelTerminal::Cp437, 24, 80, true}, false},
      {"Latin-1", {ModelTerminal::Latin1, 5, 10}, false},
      {"Latin-1 waiting to wrap", {ModelTerminal::Latin1, 24, 80, true}, false},
  };
  for (const auto& c : cases) {
    Start start(Charset::Auto);
    ModelTerminal terminal = c.terminal;
    start.fake.link.when("\x1b[6n", [&] { start.fake.link.feed(terminal.take(start.fake.link.sent)); });
    start.init();
    EXPECT_EQ(translated(start.run.term.charset), c.utf8) << c.what;
    EXPECT_EQ(start.keys(), "") << c.what;
  }
}

// libvterm, a terminal of today, with UTF-8 on and off.
TEST(CharsetProbe, ARealTerminalEmulationEitherWay) {
  for (const bool utf8 : {true, false}) {
    for (const std::string& before : {std::string("\x1b[3;7H"), std::string("\x1b[24;80Hx")}) {
      Start start(Charset::Auto);
      testing::VirtualTerminal terminal(utf8);
      terminal.feed(before);
      start.fake.link.when("\x1b[6n", [&] {
        terminal.feed(start.fake.link.sent);
        start.fake.link.feed(terminal.answers());
      });
      start.init();
      EXPECT_EQ(translated(start.run.term.charset), utf8) << "utf8 " << utf8 << " after " << before.substr(1);
    }
  }
}

TEST(CharsetProbe, OnlyRemoteAnsiCallersAreAsked) {
  struct Case {
    const char* what;
    Charset charset;
    const char* ansiFlag;
    const char* port;
    bool utf8;
  };
  const Case cases[] = {
      {"auto in local mode", Charset::Auto, "1", "0", false},
      {"auto for an AVATAR caller", Charset::Auto, "2", "1", false},
      {"auto for a plain-text caller", Charset::Auto, "0", "1", false},
      {"utf8 is not asked", Charset::Utf8, "1", "1", true},
      {"utf8 for an AVATAR caller stays code page 437", Charset::Utf8, "2", "1", false},
      {"cp437", Charset::Cp437, "1", "1", false},
  };
  for (const Case& c : cases) {
    Start start(c.charset, c.ansiFlag, c.port);
    start.fake.link.whenSentFeed(kProbe, "\x1b[5;1R\x1b[5;2R");
    start.init();
    EXPECT_EQ(start.fake.link.sent.find("\x1b[6n"), std::string::npos) << c.what;
    EXPECT_EQ(translated(start.run.term.charset), c.utf8) << c.what;
  }
}

}  // namespace
}  // namespace wishlizt
