#include "input/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "term/charset.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using testing::plainKey;
using testing::TestDoor;

const std::string kHintLine = "\fPress S to Stop or P to Pause\r\n\r\n";
const std::string kAlphabet25 = "abcdefghijklmnopqrstuvwxy";
const std::string kForty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%";  // pieces 0-B, C-N, O-Z, !#$%

// The process id in the folder name keeps test processes running side by side apart. Within one
// process the tests reuse the same path, which works because each fixture removes the folder when
// it ends.
class ShowFile : public ::testing::Test {
 protected:
  ShowFile() : dir_(fs::temp_directory_path() / ("wishlizt-display-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~ShowFile() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches showFile.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path dir_;
  TestDoor door;
};

TEST_F(ShowFile, SendsTwelveBytePieces) {
  const std::string path = write("INFO.ANS", kAlphabet25);
  std::vector<size_t> pieceEnds;
  auto& link = door.fake.link;
  // Uses up the hint line first: its "Pause" holds an "a", which would otherwise set off the first
  // reaction before any piece of the file went out.
  link.when(kHintLine, [] {});
  // Each reaction fires after the write that holds the first byte of a piece.
  for (const char* first : {"a", "m", "y"}) link.when(first, [&] { pieceEnds.push_back(link.sent.size()); });
  showFile(door.run, path);
  EXPECT_EQ(link.sent, kHintLine + kAlphabet25);
  const size_t h = kHintLine.size();
  // 25 bytes make two full pieces and a last one of a single byte.
  EXPECT_EQ(pieceEnds, (std::vector<size_t>{h + 12, h + 24, h + 25}));
}

TEST_F(ShowFile, StopKeyInEitherCaseEndsAfterThePieceInProgress) {
  const std::string path = write("INFO.ANS", kForty);
  struct Case {
    const char* what;
    std::string remote;
    // Zero means that no local key is pressed.
    char local;
    std::string sent;
  };
  const Case cases[] = {
      {"remote lower case", "s", 0, kHintLine + kForty.substr(0, 12)},
      {"remote upper case", "S", 0, kHintLine + kForty.substr(0, 12)},
      {"local lower case", "", 's', kHintLine + kForty.substr(0, 12)},
      {"other keys are taken and dropped", "xqs", 0, kHintLine + kForty.substr(0, 36)},
  };
  for (const Case& c : cases) {
    TestDoor fresh;
    fresh.fake.link.feed(c.remote);
    if (c.local != 0) fresh.fake.console.press(plainKey(c.local));
    showFile(fresh.run, path);
    EXPECT_EQ(fresh.fake.link.sent, c.sent) << c.what;
    EXPECT_TRUE(fresh.fake.link.received.empty()) << c.what;
  }
}

TEST_F(ShowFile, StopTypedDuringTheDisplay) {
  const std::string path = write("INFO.ANS", kForty);
  // Thirteen bytes reach one byte into the second piece, so the key arrives during it and the
  // display ends at 24.
  door.fake.link.whenSentFeed(kHintLine + kForty.substr(0, 13), "s");
  showFile(door.run, path);
  EXPECT_EQ(door.fake.link.sent, kHintLine + kForty.substr(0, 24));
}

// However the file is read, a big one still goes out in pieces of 12.
TEST_F(ShowFile, StopAnywhereInABigFile) {
  std::string big(20000, '\0');
  // 251 shares no factor with 12 or with a power of two, so a block that is skipped, repeated or
  // shifted by such a size shows up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  const std::string path = write("BIG.ANS", big);
  for (const size_t typedAfter : {size_t{1}, size_t{4095}, size_t{4097}, size_t{6145}, size_t{8193}, size_t{16385}}) {
    TestDoor fresh;
    fresh.fake.link.whenSentFeed(kHintLine + big.substr(0, typedAfter), "S");
    showFile(fresh.run, path);
    // Rounds up to whole pieces: a key typed after byte 4097 gives 4108 / 12 = 342 pieces, so 4104
    // bytes go out. A key typed after byte 1 still lets all 12 bytes of the first piece go.
    const size_t pieces = (typedAfter + 11) / 12;
    EXPECT_TRUE(fresh.fake.link.sent == kHintLine + big.substr(0, pieces * 12)) << typedAfter;
  }
}

TEST_F(ShowFile, HotKeysOffLeavesKeysAlone) {
  const std::string path = write("INFO.ANS", kForty);
  door.run.call.hotKeysEnabled = 0;
  door.fake.link.feed("s");
  showFile(door.run, path);
  EXPECT_EQ(door.fake.link.sent, kHintLine + kForty);
  // With hot keys off the key is not even taken from the line, so it is still there for whatever
  // reads next.
  EXPECT_EQ(door.fake.link.received.size(), 1u);
}

TEST_F(ShowFile, PauseLastsFifteenSecondsAndDropsWhatWasTypedBefore) {
  const std::string path = write("INFO.ANS", kForty);
  // The "s" is typed before the pause begins, so it must not stop the display.
  door.fake.link.feed("ps");
  size_t sentDuringPause = 0;
  door.fake.clock.at(Ticks{100}, [&] { sentDuringPause = door.fake.link.sent.size(); });
  showFile(door.run, path);
  EXPECT_EQ(sentDuringPause, kHintLine.size() + 12);
  EXPECT_EQ(door.fake.link.sent, kHintLine + kForty);
  EXPECT_EQ(door.fake.clock.total, seconds(15)) << "the first tick of the fifteenth second";
  EXPECT_LE(door.fake.host.releases, 2) << "asleep for the pause (the test's look ends one sleep)";
}

TEST_F(ShowFile, PauseEndsAtTheNextKeyWhichIsDiscarded) {
  const std::string path = write("INFO.ANS", kForty);
  for (const bool local : {false, true}) {
    TestDoor fresh;
    fresh.fake.link.feed("p");
    // A stop key ends the pause; were it kept, it would stop the display.
    fresh.fake.clock.at(Ticks{40}, [&] {
      if (local) {
        fresh.fake.console.press(plainKey('s'));
      } else {
        fresh.fake.link.feed("s");
      }
    });
    showFile(fresh.run, path);
    EXPECT_EQ(fresh.fake.link.sent, kHintLine + kForty) << local;
    EXPECT_GE(fresh.fake.clock.total, Ticks{40}) << local;
    EXPECT_LT(fresh.fake.clock.total, Ticks{60}) << local;
    EXPECT_TRUE(fresh.fake.console.keys.empty()) << local;
  }
}

TEST_F(ShowFile, PauseAcrossMidnightStillEnds) {
  const std::string path = write("INFO.ANS", kForty);
  door.fake.clock.ticks = testing::beforeMidnight(Ticks{50});
  door.run.term.status.startTicks = door.fake.clock.ticks.sinceMidnight();
  door.fake.link.feed("p");
  showFile(door.run, path);
  EXPECT_EQ(door.fake.link.sent, kHintLine + kForty);
  // Counted on from the start of the new day: 15 seconds of the door's
  // count, which runs 8 ticks slow at midnight (50 ticks, then 13 seconds).
  EXPECT_EQ(door.fake.clock.total, Ticks{50} + seconds(13));
  EXPECT_LE(door.fake.host.releases, 2) << "one sleep to midnight, one to the end";
}

TEST_F(ShowFile, EmptyFileSendsOnlyTheHintLine) {
  const std::string path = write("EMPTY.ANS", "");
  showFile(door.run, path);
  EXPECT_EQ(door.fake.link.sent, kHintLine);
}

TEST_F(ShowFile, MissingFileNoticeAndWait) {
  showFile(door.run, (dir_ / "NOWHERE.ANS").string());
  EXPECT_EQ(door.fake.link.sent, "\r\n\r\nData file not found.\r\n\r\n");
  EXPECT_EQ(door.fake.clock.total, Ticks{72}) << "the board's pause";
}

// Where the link takes many pieces at one call, the caller and the local
// screen get what piece by piece gives them; where the screen is seen, or a
// key waits, the pieces still go one at a time.
TEST_F(ShowFile, PiecesTakenTogetherLeaveTheSameScreens) {
  std::string file;
  for (int i = 0; i < 60; ++i)
    file += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + " " + kForty + "\r\n";
  const std::string path = write("INFO.ANS", file);
  auto show = [&](size_t perLook, bool seen) {
    auto shown = std::make_unique<TestDoor>();
    shown->fake.link.piecesPerLook = perLook;
    shown->fake.console.watched = seen;
    showFile(shown->run, path);
    return shown;
  };
  for (const bool seen : {false, true}) {
    SCOPED_TRACE(seen ? "seen" : "unseen");
    const auto alone = show(1, seen), together = show(64, seen);
    EXPECT_EQ(together->fake.link.sent, kHintLine + file);
    EXPECT_TRUE(together->fake.console.screen() == alone->fake.console.screen());
    EXPECT_EQ(together->run.term.screen.cursorRow, alone->run.term.screen.cursorRow);
    EXPECT_EQ(together->run.term.screen.cursorCol, alone->run.term.screen.cursorCol);
    EXPECT_EQ(together->run.term.screen.currentAttr, alone->run.term.screen.currentAttr);
  }

  // Unseen, a stop key typed during a piece still ends the display after it.
  TestDoor stopped;
  stopped.fake.link.piecesPerLook = 64;
  stopped.fake.console.watched = false;
  stopped.fake.link.whenSentFeed(kHintLine + file.substr(0, 100), "S");
  showFile(stopped.run, path);
  EXPECT_EQ(stopped.fake.link.sent, kHintLine + file.substr(0, 108));

  // Seen or not, the local screen interprets each call's pieces together.
  for (const bool seen : {false, true}) {
    TestDoor counted;
    counted.fake.link.piecesPerLook = 64;
    counted.fake.console.watched = seen;
    showFile(counted.run, path);
    EXPECT_LE(counted.fake.console.placements, static_cast<int>(file.size() / (12 * 64)) + 8) << seen;
  }
}

// A UTF-8 caller's pieces are translated together; where the line takes
// fewer than the call gathered, the translator goes back and the caller
// still gets every byte once, as piece by piece gives them.
TEST_F(ShowFile, TranslatedPiecesTakenTogetherGiveTheSameBytes) {
  // Plain text, then music that runs past the first call's pieces (a form
  // feed and a NUL go out otherwise in it), then colour codes that every
  // piece ends inside of, with glyphs of two and three UTF-8 bytes.
  std::string file = std::string(240, 'A') + "\f" + '\0';
  file += "\x1b[MF";
  for (int i = 0; i < 60; ++i) file += "T120O4L8CDEFGAB";
  file += "\x0e\f" + std::string(1, '\0') + "\xC9\xCD\xBB \xB0\xDB";
  for (int i = 0; i < 400; ++i)
    file += "\x1b[" + std::to_string(i % 8) + ";1;33;44m" + (i % 2 ? "\xB1 ab\xC4" : "\xFA cde\xFE");
  const std::string path = write("INFO.ANS", file);
  CharsetState fresh;
  std::string hint, body;
  translateToUtf8(fresh, kHintLine, hint);
  translateToUtf8(fresh, file, body);
  // The line stops taking at a different place in each run.
  std::vector<size_t> rooms{SIZE_MAX};
  for (size_t room = 60; room < 1500; room += 37) rooms.push_back(room);
  for (const size_t room : rooms) {
    SCOPED_TRACE(room);
    for (const size_t perLook : {size_t{1}, size_t{64}}) {
      TestDoor utf8;
      useCallerCharset(utf8.run, LinkCharset::Utf8);
      utf8.fake.link.piecesPerLook = perLook;
      utf8.fake.link.room = room;
      showFile(utf8.run, path);
      EXPECT_EQ(utf8.fake.link.sent + utf8.fake.link.held, hint + body) << perLook;
    }
  }
}

// A SAUCE record as art tools write it: the title, the artist and group,
// the font, and the number of comment lines before it.
std::string sauceRecord(int commentLines = 0, std::string_view title = "ANSi Love") {
  std::string r = "SAUCE00";
  r += std::string(title).append(35 - title.size(), ' ');
  r += std::string("RaD Man").append(13, ' ') + std::string("ACiD\a").append(15, ' ') + "19960518";
  r.resize(104, '\0');
  r += static_cast<char>(commentLines);
  r += "\x01IBM VGA";
  r.resize(128, '\0');
  return r;
}

std::string commentBlock(int lines) {
  if (lines == 0) return "";
  std::string block = "COMNT";
  for (int i = 0; i < lines; ++i)
    block += ("comment " + std::to_string(i)).append(64 - 8 - std::to_string(i).size(), ' ');
  return block;
}

// A file ending in a SAUCE record goes out without it, its comment block
// and the byte 26 before them; any other file byte for byte.
TEST_F(ShowFile, ASauceRecordIsNotSent) {
  const std::string art = "\x1b[1;33mart\x1a\x1b[0m" + kAlphabet25.substr(0, 12);
  const struct {
    const char* what;
    std::string file, sent;
  } cases[] = {
      {"a record after byte 26", art + "\x1a" + sauceRecord(), art},
      {"a record and its comments", art + "\x1a" + commentBlock(2) + sauceRecord(2), art},
      {"a record with no byte 26 before it", art + sauceRecord(), art},
      {"comments counted but not there: the record alone goes", art + "\x1a" + sauceRecord(3), art},
      {"a record alone", sauceRecord(), ""},
      {"only one byte 26 is the end's", art + "\x1a\x1a" + sauceRecord(), art + "\x1a"},
      {"byte 26 in art and no record", art + "\x1a", art + "\x1a"},
      {"a record of another version", art + "\x1a" + "SAUCE01" + sauceRecord().substr(7),
       art + "\x1a" + "SAUCE01" + sauceRecord().substr(7)},
      {"a record that is not at the end", art + "\x1a" + sauceRecord() + "\r\n", art + "\x1a" + sauceRecord() + "\r\n"},
      {"a record cut short", art + "\x1a" + sauceRecord().substr(0, 127), art + "\x1a" + sauceRecord().substr(0, 127)},
  };
  for (const auto& c : cases) {
    TestDoor fresh;
    showFile(fresh.run, write("INFO.ANS", c.file));
    EXPECT_TRUE(fresh.fake.link.sent == kHintLine + c.sent)
        << c.what << ": " << ::testing::PrintToString(fresh.fake.link.sent);
    bool drawn = false;
    for (int row = 1; row <= 23; ++row)
      drawn = drawn || fresh.fake.console.row(row).find("IBM VGA") != std::string::npos;
    EXPECT_EQ(drawn, c.sent.find("IBM VGA") != std::string::npos) << c.what << ": the local screen shows what was sent";
  }
}

// The pieces are counted over what is sent: a 25-byte screen with a record
// goes as 12, 12 and 1, and a stop key acts within a piece wherever it
// falls, the held back end of a big file included.
TEST_F(ShowFile, TheScreenBeforeTheRecordGoesInPiecesOfTwelve) {
  {
    std::vector<size_t> pieceEnds;
    auto& link = door.fake.link;
    link.when(kHintLine, [] {});
    for (const char* first : {"a", "m", "y"}) link.when(first, [&] { pieceEnds.push_back(link.sent.size()); });
    showFile(door.run, write("INFO.ANS", kAlphabet25 + "\x1a" + sauceRecord()));
    EXPECT_EQ(link.sent, kHintLine + kAlphabet25);
    const size_t h = kHintLine.size();
    EXPECT_EQ(pieceEnds, (std::vector<size_t>{h + 12, h + 24, h + 25}));
  }
  std::string big(30000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
  for (const int comments : {0, 255}) {
    const std::string path = write("BIG.ANS", big + "\x1a" + commentBlock(comments) + sauceRecord(comments));
    {
      TestDoor whole;
      showFile(whole.run, path);
      EXPECT_TRUE(whole.fake.link.sent == kHintLine + big) << comments << " comment lines";
    }
    for (const size_t typedAfter : {size_t{1}, size_t{13000}, size_t{29000}, size_t{29989}, size_t{29999}}) {
      TestDoor fresh;
      fresh.fake.link.whenSentFeed(kHintLine + big.substr(0, typedAfter), "S");
      showFile(fresh.run, path);
      const size_t pieces = (typedAfter + 11) / 12;
      EXPECT_TRUE(fresh.fake.link.sent == kHintLine + big.substr(0, std::min(pieces * 12, big.size())))
          << typedAfter << ", " << comments << " comment lines";
    }
  }
}

// Real art as found: byte for byte up to its SAUCE record, where it has one.
TEST_F(ShowFile, RealScreensGoOutByteForByteUpToTheirRecord) {
  const fs::path art = WISHLIZT_ART_DIR;
  if (!fs::is_directory(art)) GTEST_SKIP() << "art folder not found: " << art;
  int shown = 0, withRecord = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(art)) {
    if (entry.path().filename() == "SOURCES.md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 7, "SAUCE00") == 0) {
      ++withRecord;
      const size_t comments = static_cast<uint8_t>(bytes[bytes.size() - 128 + 104]);
      size_t end = bytes.size() - 128;
      if (comments > 0 && end >= 5 + 64 * comments && bytes.compare(end - 5 - 64 * comments, 5, "COMNT") == 0)
        end -= 5 + 64 * comments;
      if (end > 0 && bytes[end - 1] == '\x1a') --end;
      bytes.resize(end);
    }
    TestDoor fresh;
    showFile(fresh.run, entry.path().string());
    EXPECT_TRUE(fresh.fake.link.sent == kHintLine + bytes) << entry.path().filename();
    ++shown;
  }
  if (shown == 0) GTEST_SKIP() << "no screens in " << art;
  RecordProperty("screensWithASauceRecord", withRecord);
}

}  // namespace
}  // namespace wishlizt
