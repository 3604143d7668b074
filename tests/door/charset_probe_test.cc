// --charset=auto at start-up: the question to the caller's terminal, what
// its answers decide, and that nothing of them reaches the door as keys.
#include "door/charset_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "door/startup.h"
#include "input/keys.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "term/charset.h"

namespace wishlizt {
namespace {

const std::string kProbe = "\x1b[6n\xe2\x94\x80\x1b[6n";
const std::string kClear = "\x1b[0m\x1b[2J";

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
  DoorRun run{fake.platform()};
};

TEST(CharsetProbe, AnswersDecide) {
  struct Case {
    const char* what;
    std::string answers;
    bool utf8;
    std::string keys = "";  // what reaches the door of the answers
  };
  const Case cases[] = {
      {"one column: UTF-8", "\x1b[5;10R\x1b[5;11R", true},
      {"three columns: code page 437", "\x1b[5;10R\x1b[5;13R", false},
      {"two columns: code page 437", "\x1b[12;1R\x1b[12;3R", false},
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
    EXPECT_EQ(translated(start.run.callerCharset), c.utf8) << c.what;
    const std::string& sent = start.fake.link.sent;
    // The probe goes first; the clear (homed for UTF-8) wipes its trace.
    EXPECT_EQ(sent, kProbe + kClear + (c.utf8 ? "\x1b[H" : "")) << c.what;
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
  EXPECT_FALSE(translated(start.run.callerCharset));
  EXPECT_LE(start.fake.clock.total - before, Ticks{27});
  EXPECT_GE(start.fake.clock.total - before, Ticks{26}) << "the answers had their time";
}

TEST(CharsetProbe, WhatTheCallerTypedMeanwhileIsKeptInOrder) {
  for (const bool utf8Answer : {true, false}) {
    Start start(Charset::Auto);
    const std::string second = utf8Answer ? "\x1b[5;11R" : "\x1b[5;13R";
    start.fake.link.whenSentFeed(kProbe, "a\x1b[5;10R"
                                         "b\x1b[A\x1b\x1b[" +
                                             second.substr(2) + "c\xc3\xa9");
    start.init();
    EXPECT_EQ(translated(start.run.callerCharset), utf8Answer);
    // Under UTF-8 the é typed ahead is decoded like any other key.
    EXPECT_EQ(start.keys(), std::string("ab\x1b[A\x1b"
                                        "c") +
                                (utf8Answer ? "\x82" : "\xc3\xa9"))
        << utf8Answer;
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
    start.fake.link.whenSentFeed(kProbe, "\x1b[5;10R\x1b[5;11R");
    start.init();
    EXPECT_EQ(start.fake.link.sent.find("\x1b[6n"), std::string::npos) << c.what;
    EXPECT_EQ(translated(start.run.callerCharset), c.utf8) << c.what;
  }
}

}  // namespace
}  // namespace wishlizt
