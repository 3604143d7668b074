// What the sysop is told of an add or a nuke: who posted and removed what,
// and what could not be written, the caller's code page 437 text as UTF-8
// so it can be read and put in by hand.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "board/requests.h"
#include "board/temp_board.h"
#include "support/door_fixture.h"

namespace wishlizt {
namespace {

using testing::sampleList;

// The error trap's text of what `step` threw, with REQ.DAT read-only.
template <typename F>
std::string lostLine(testing::BoardDoor& door, const RequestList& list, F&& step) {
  testing::TempBoard folder;
  folder.write("REQ.DAT", formatRequestList(list));
  folder.write("WISH.CFG", "100\r\n");
  ::chmod("REQ.DAT", 0444);
  try {
    step(door.run);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(RequestLog, TheCallersTextIsToldAsUtf8) {
  testing::DoorOptions caller;
  caller.userName = "J\x94rg";
  {
    testing::BoardDoor door(caller);
    door.fake.link.feed("caf\x82 \x9b"
                        "2J\r");
    const std::string told = lostLine(door, sampleList(), [](Session& run) { addRequest(run); });
    EXPECT_EQ(told.substr(0, 18), "request not saved ") << told;
    EXPECT_EQ(told.substr(told.find("); by ")), "); by J\xc3\xb6rg: caf\xc3\xa9 \xc2\xa2"
                                                "2J")
        << told;
  }
  {
    testing::BoardDoor door(caller);
    RequestList list = sampleList();
    list[0] = {"J\x94rg", "\xdb\xdb \x81"};
    door.fake.link.feed("1\r");
    const std::string told = lostLine(door, list, [&](Session& run) { nukeRequest(run, list); });
    EXPECT_EQ(told.substr(0, 17), "row 1 not nuked (") << told;
    EXPECT_EQ(told.substr(told.find("); it holds ")), "); it holds \xe2\x96\x88\xe2\x96\x88 \xc3\xbc by J\xc3\xb6rg")
        << told;
  }
}

// Every add and nuke the wall takes is an info line with the row and the
// text; a nuke also names whose request it removed.
TEST(RequestLog, EveryAddAndNukeIsTold) {
  testing::DoorOptions caller;
  caller.userName = "J\x94rg";
  testing::TempBoard folder;
  RequestList list = sampleList();
  list[2] = {"J\x94rg", "\xdb mine"};
  folder.write("REQ.DAT", formatRequestList(list));
  folder.write("WISH.CFG", "100\r\n");
  {
    testing::TestDoor door(caller);
    door.fake.link.feed("3\r");
    nukeRequest(door.run, list);
    ASSERT_EQ(door.fake.log.lines.size(), 1u) << door.fake.log.text();
    EXPECT_EQ(door.fake.log.lines[0].first, LogLevel::Info);
    EXPECT_NE(door.fake.log.lines[0].second.find("row 3 nuked: it held \xe2\x96\x88 mine by J\xc3\xb6rg"),
              std::string::npos)
        << door.fake.log.text();
  }
  {
    testing::TestDoor door(caller);
    door.fake.link.feed("caf\x82\r");
    try {
      addRequest(door.run);
    } catch (const DoorEnd&) {}
    ASSERT_FALSE(door.fake.log.lines.empty());
    EXPECT_EQ(door.fake.log.lines[0].first, LogLevel::Info);
    EXPECT_NE(door.fake.log.lines[0].second.find("request added as row 11: caf\xc3\xa9"), std::string::npos)
        << door.fake.log.text();
  }
}

}  // namespace
}  // namespace wishlizt
