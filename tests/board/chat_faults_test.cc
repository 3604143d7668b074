// A sysop chat opened while the caller is half-way through a prompt, and the
// line lost inside it: the run ends in order and REQ.DAT is left as it was.
// (On the real binary only a local run can chat; there is no caller to lose.)
#include <gtest/gtest.h>

#include "board/temp_board.h"

namespace wishlizt {
namespace {

using testing::altKey;
using testing::BoardRun;
using testing::sampleList;

TEST(ChatFaults, TheLineLostInAChatInsideAPromptWritesNothing) {
  struct Case {
    const char* prompt;
    const char* toPrompt;   // keys at the menu
    const char* typed;      // half an answer, or the row that is not the caller's
    const char* chatAfter;  // what the caller sees when the sysop opens the chat
  };
  for (const Case c : {Case{"Describe your request: ", " \r", "half a wi", "half a wi"},
                       Case{"What row (1-11) ", "  \r", "3", "\x1b[2D3"},
                       Case{"What row (1-11) ", "  \r", "4\r", "Not your request!\r\nPress [Enter] to continue."}}) {
    BoardRun board;
    board.install();
    board.typeAfter("INFO SCREEN", "\r");
    board.typeAfter("Want to add a request?", c.toPrompt);
    board.typeAfter(c.prompt, c.typed);
    board.fake.link.when(c.chatAfter, [&board] {
      board.fake.clock.at(board.fake.clock.total + Ticks{5}, [&board] { board.fake.console.press(altKey(46)); });
    });
    board.fake.link.when("Sysop Chat Mode Entered...", [&board] {
      board.fake.clock.at(board.fake.clock.total + Ticks{20}, [&board] { board.fake.link.feed("still here"); });
      board.fake.clock.at(board.fake.clock.total + Ticks{40}, [&board] { board.fake.link.carrier = false; });
    });

    EXPECT_EQ(board.run("Jane Doe"), 0) << c.prompt;
    const std::string& sent = board.sent();
    EXPECT_NE(sent.find("Hello Jane Doe, this is the Sysop."), std::string::npos) << c.prompt;
    EXPECT_NE(sent.find("still here"), std::string::npos) << "the caller's words in the chat, " << c.prompt;
    EXPECT_EQ(sent.find("Sysop Chat Mode Ended."), std::string::npos) << c.prompt;
    EXPECT_EQ(board.fake.console.row(1).substr(0, 30), "ZYNTH WISHLIZT 1.11 Terminated") << "through exitDoor";
    EXPECT_EQ(board.read("REQ.DAT"), formatRequestList(sampleList())) << c.prompt;
    EXPECT_EQ(board.names(),
              (std::vector<std::string>{".REQ.DAT.lock", "DOOR.SYS", "INFO.ANS", "REQ.DAT", "REQUEST.ANS", "WISH.CFG"}))
        << c.prompt;
  }
}

}  // namespace
}  // namespace wishlizt
