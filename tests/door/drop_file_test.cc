/*
 * Checks the path from a command line to a filled CallerInfo: the argument is trimmed and
 * upper-cased, the result picks a kind, and the kind decides which lines or bytes supply each
 * field. One table of fixtures drives both the full reads and the reads of files cut short, so its
 * order matters to both. Other tests change a single line or word of a fixture to pin one
 * conversion at a time. Failures are told apart by end status: 1 for a file that is short or holds
 * a number out of range, 0 for one that is missing or of no known kind.
 */
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/drop_file_read.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::DropFileRead;
using testing::FakePlatform;
using testing::readAs;
using testing::TempFolder;

// The trailing slash matters, because fixture names are appended directly.
const std::string kFixtures = std::string(WISHLIZT_FIXTURES) + "/dropfiles/";

// The status the read ended the run with, or -1 when it returned.
int readStatus(Session& run) {
  return testing::endStatus(run, [&] { readDropFile(run); });
}

TEST(DropFileKind, ByPath) {
  struct Case {
    const char* path;
    DropFileKind kind;
  };
  // A path can match several kinds, so the rows with two matches fix which one wins. Matching is
  // case-sensitive and relies on dropFilePathOf having upper-cased the path first.
  const Case cases[] = {
      {"C:\\BBS\\DORINFO1.DEF", DropFileKind::Dorinfo},
      {"C:\\BBS\\DOOR.SYS", DropFileKind::DoorSys},
      {"C:\\BBS\\INFO.BBS", DropFileKind::InfoBbs},
      {"C:\\BBS\\CALLINFO.BBS", DropFileKind::Callinfo},  // ends with INFO.BBS too; the higher code wins
      {"SFDOORS.DAT", DropFileKind::SfDat},               // no directory at all
      {"C:\\SF\\USER.DAT", DropFileKind::SfDat},          // the two parts may be anywhere
      {"C:\\BBS\\CHAIN.TXT", DropFileKind::ChainTxt},
      {"C:\\PCBOARD\\DOOR.SYS", DropFileKind::PcBoard},  // a PCBOARD directory wins over the name
      {"/PCBOARD/NODE1/CHAIN.TXT", DropFileKind::PcBoard},
      {"C:\\PCBOARD\\DOBBS.BAT", DropFileKind::Dobbs},  // only DOBBS.BAT beats it
      {"C:\\BBS\\INFO.BBS.OLD", DropFileKind::None},    // INFO.BBS must end the path
      {"C:\\BBS\\DOOR.SYS\\X", DropFileKind::DoorSys},  // directories count
      {"C:\\BBS\\USERS.DAT", DropFileKind::None},
      {"/home/bbs/door.sys", DropFileKind::None},  // the tests see the upper-cased path only
      {"", DropFileKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(dropFileKindOf(c.path), c.kind) << c.path;
}

// The sysop reads the kinds in three places; each names every row.
TEST(DropFileKind, EveryKindIsInTheDocs) {
  const std::string docs = std::string(WISHLIZT_DATA_DIR) + "/../docs/";
  const std::string manual = readWholeFile(docs + "wishlizt.1");
  const std::string guide = readWholeFile(docs + "sysop-guide.md");
  const std::string readme = readWholeFile(std::string(WISHLIZT_DATA_DIR) + "/../README.md");
  for (const DropFileFormat& f : dropFileFormats()) {
    const std::string name(f.name);
    // The line end after the name makes the entry match as a whole, so a longer name that starts
    // the same way cannot stand in for it.
    EXPECT_NE(manual.find(".B " + name + "\n"), std::string::npos) << name;
    if (f.linesNeeded > 0) {
      const std::string lines = std::to_string(f.linesNeeded) + (f.linesNeeded == 1 ? " line" : " lines");
      // The search for the count starts at the kind's own entry, so a count further up the manual
      // does not satisfy it. If the entry is absent, the inner find gives npos and the outer one
      // then fails too.
      EXPECT_NE(manual.find(lines, manual.find(".B " + name + "\n")), std::string::npos) << name;
    }
    EXPECT_NE(guide.find("| " + name + " |"), std::string::npos) << name;
    EXPECT_NE(readme.find(name), std::string::npos) << name;
  }
}

TEST(DropFilePath, TrimmedCutAndUpperCased) {
  struct Case {
    std::string commandLine, path;
  };
  // The explicit length 13 is 8 characters of name, the NUL and 4 of junk. Without it the string
  // would end at the NUL and the row would no longer test the cut.
  const Case cases[] = {
      {"c:\\bbs\\door.sys", "C:\\BBS\\DOOR.SYS"},
      {"   /bbs/node1/door.sys", "/BBS/NODE1/DOOR.SYS"},
      {"door.sys  ", "DOOR.SYS  "},  // trailing blanks stay
      {"door.sys\rjunk", "DOOR.SYS"},
      {std::string("door.sys\0junk", 13), "DOOR.SYS"},
      {"caf\x82.sys", "CAF\x82.SYS"},  // only a to z change
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dropFilePathOf(c.commandLine), c.path) << c.commandLine;
}

// An empty command line is a valid way to start, not an error: the caller gets a full set of
// defaults, the kind stays None and nothing is logged.
TEST(ReadDropFile, NoArgumentIsLocalMode) {
  FakePlatform fake;
  Session run(fake.platform());
  readDropFile(run);
  const CallerInfo& c = run.caller;
  EXPECT_EQ(c.userName, "Unknown");
  EXPECT_EQ(c.baudText, "0 BAUD,N,8,1");
  EXPECT_EQ(c.comPort, "0");
  EXPECT_EQ(c.minutesLeft, "20");
  EXPECT_EQ(c.securityLevel, "32768");
  EXPECT_EQ(c.ansiFlag, "1");
  EXPECT_EQ(c.location, "Nowhere");
  EXPECT_EQ(run.dropFileKind, DropFileKind::None);
  EXPECT_TRUE(fake.log.lines.empty());
}

// One fixture with the name it is read under and the fields it must yield. The name matters as
// much as the bytes, since the kind comes from the path alone. The values in want are given by
// position, in the order expectCaller compares them.
struct KindCase {
  const char* fixture;  // under tests/fixtures/dropfiles
  const char* target;   // the name the board gives it
  DropFileKind kind;
  CallerInfo want;
};

// Two tests walk this table, and the one for short files pairs it by index with its own list of
// messages. A row added, removed or moved here needs the same change there.
const std::vector<KindCase>& kindCases() {
  static const std::vector<KindCase> cases = {
      {"dorinfo1.def",
       "DORINFO1.DEF",
       DropFileKind::Dorinfo,
       {"John O'Brien-Smith", "2400 BAUD,N,8,1", "2", "45", "30", "1", ""}},
      {"door.sys", "door.sys", DropFileKind::DoorSys, {"Anne-Marie De La Tour", "2400 Baud", "1", "45", "50", "1", ""}},
      {"door-lf.sys",
       "DOOR.SYS",
       DropFileKind::DoorSys,
       {"Anne-Marie De La Tour", "2400 Baud", "1", "45", "50", "", ""}},
      {"info.bbs", "INFO.BBS", DropFileKind::InfoBbs, {"Mary Jones", "9600", "2", "33", "20", "1", ""}},
      {"callinfo.bbs", "CALLINFO.BBS", DropFileKind::Callinfo, {"Bob Smith", "2400 Baud", "3", "60", "", "1", ""}},
      {"sfdoors.dat", "SFDOORS.DAT", DropFileKind::SfDat, {"Sue Lee", "14400 Baud", "1", "25", "", "1", ""}},
      {"chain.txt", "CHAIN.TXT", DropFileKind::ChainTxt, {"Tom Cat", "19200", "4", " 2", "80", "1", ""}},
      {"pcboard.sys", "PCBOARD.SYS", DropFileKind::PcBoard, {"Jim Beam", "9600", "1", "300", "", "1", ""}},
      {"dobbs.bat", "DOBBS.BAT", DropFileKind::Dobbs, {"Unknown", "2400", "1", "180", "32768", "1", ""}},
  };
  return cases;
}

// Compares field by field, so that a failure names the field as well as the fixture.
void expectCaller(const CallerInfo& got, const CallerInfo& want, const std::string& what) {
  EXPECT_EQ(got.userName, want.userName) << what;
  EXPECT_EQ(got.baudText, want.baudText) << what;
  EXPECT_EQ(got.comPort, want.comPort) << what;
  EXPECT_EQ(got.minutesLeft, want.minutesLeft) << what;
  EXPECT_EQ(got.securityLevel, want.securityLevel) << what;
  EXPECT_EQ(got.ansiFlag, want.ansiFlag) << what;
  EXPECT_EQ(got.location, want.location) << what;
}

TEST(ReadDropFile, EachKindYieldsItsFields) {
  for (const KindCase& c : kindCases()) {
    DropFileRead r;
    readAs(r, testing::readFile(kFixtures + c.fixture), c.target);
    // A read that ended early has no fields worth comparing, so stop here and show what was
    // logged.
    ASSERT_EQ(r.status, -1) << c.fixture << r.errors;
    EXPECT_EQ(r.run.dropFileKind, c.kind) << c.fixture;
    expectCaller(r.run.caller, c.want, c.fixture);
  }
}

// The fixture cut short by one line (or one byte for PCBOARD.SYS).
std::string shortened(const std::string& bytes, DropFileKind kind) {
  // A fixed length is used because this kind is measured in bytes: 126 is one less than the 127 it
  // needs, however long the fixture is.
  if (kind == DropFileKind::PcBoard) return bytes.substr(0, 126);
  // Starting on the final line end keeps it from stopping the walk back. For "a\r\nb\r\n", end
  // goes from 5 down to 3, just after the first line end, and "a\r\n" is left. A file of one line
  // becomes empty. The input must not be empty, as size() - 1 would wrap around.
  size_t end = bytes.size() - 1;  // the last line end
  while (end > 0 && bytes[end - 1] != '\n') --end;
  return bytes.substr(0, end);
}

TEST(ReadDropFile, ShortFileEndsWithStatusOneAndOneLine) {
  const char* needs[] = {"ends at line 11 and 12 lines are needed",
                         "ends at line 19 and 20 lines are needed",
                         "ends at line 19 and 20 lines are needed",
                         "ends at line 8 and 9 lines are needed",
                         "ends at line 28 and 29 lines are needed",
                         "ends at line 10 and 11 lines are needed",
                         "ends at line 31 and 32 lines are needed",
                         "holds 126 bytes and 127 are needed",
                         "is empty and 1 line is needed"};
  size_t i = 0;
  for (const KindCase& c : kindCases()) {
    DropFileRead r;
    readAs(r, shortened(testing::readFile(kFixtures + c.fixture), c.kind), c.target);
    const std::string& err = r.errors;
    EXPECT_EQ(r.status, 1) << c.fixture;
    EXPECT_NE(err.find(r.run.commandLine), std::string::npos) << err;
    // The index moves on once per fixture, since the macro evaluates its arguments a single time.
    EXPECT_NE(err.find(needs[i++]), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The length has to be checked before any field is stored: a short file must not leave a
    // half-filled caller or a kind behind.
    EXPECT_EQ(r.run.caller.userName, "") << "no door state touched";
    EXPECT_EQ(r.run.dropFileKind, DropFileKind::None);
    EXPECT_EQ(r.stderrText, "") << "the log's own sink decides about standard error";
  }
}

TEST(ReadDropFile, MissingOrUnknownFileShowsTheErrorLine) {
  TempFolder folder;
  const std::string unknown = folder.write("notes.txt", "x\r\n");
  const std::string missing = folder.path().string() + "/DOOR.SYS";
  struct Case {
    std::string commandLine, shown, logged;
  };
  // The screen shows the same sentence for all three, with the upper-cased path. Only the log
  // gives the reason, and it keeps the path as typed. The unknown file does exist, so its row
  // fails on the name alone.
  const Case cases[] = {
      {"c:\\bbs\\door.sys", "C:\\BBS\\DOOR.SYS", "drop file c:\\bbs\\door.sys: no such file"},
      {unknown, dropFilePathOf(unknown), "drop file " + unknown + ": its name is none of the kinds"},
      {missing, dropFilePathOf(missing), "drop file " + missing + ": no such file"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    // Text left on row 10 beforehand makes it possible to see that the screen was cleared.
    fake.console.writeText("old", 10, 1, 0x1F);
    Session run(fake.platform());
    run.commandLine = c.commandLine;
    ::testing::internal::CaptureStderr();
    // This end has status 0, unlike the 1 of a file that was found but is too short.
    EXPECT_EQ(readStatus(run), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string line = "ERROR: " + c.shown + " not found or BBS type not recognized.";
    ASSERT_EQ(fake.log.lines.size(), 1u);
    EXPECT_EQ(fake.log.lines[0].first, LogLevel::Error);
    EXPECT_NE(fake.log.lines[0].second.find(c.logged), std::string::npos) << fake.log.lines[0].second;
    EXPECT_EQ(fake.console.row(1), std::string(80, ' '));
    // A temporary folder's path can push the message past the 80 columns of a row, so only the
    // part that fits is compared.
    EXPECT_EQ(fake.console.row(2).substr(0, std::min<size_t>(line.size(), 80)), line.substr(0, 80));
    EXPECT_EQ(fake.console.row(10).substr(0, 3), "   ") << "the screen was cleared first";
    // The error is for the local screen: nothing is sent to the caller and the link is not even
    // touched.
    EXPECT_EQ(fake.link.sent, "");
    EXPECT_TRUE(fake.link.calls.empty());
  }
}

TEST(ReadDropFile, FileOpenedByTheNameAsGiven) {
  TempFolder folder;
  const std::string path = folder.write("door.sys", testing::readFile(kFixtures + "door.sys"));
  FakePlatform fake;
  Session run(fake.platform());
  // The file on disk has a lower-case name, so on a case-sensitive file system opening the
  // upper-cased path would fail. The leading blanks must still be dropped before opening.
  run.commandLine = "  " + path;
  ASSERT_EQ(readStatus(run), -1);
  EXPECT_EQ(run.dropFilePath, dropFilePathOf(path));
  EXPECT_EQ(run.caller.userName, "Anne-Marie De La Tour");
}

// A drop file of the kind with one line changed (1-based).
CallerInfo readWithLine(const char* fixture, const char* target, int lineNumber, const std::string& value,
                        int* status = nullptr) {
  DropFileRead r;
  readAs(r, testing::withLine(testing::readFile(kFixtures + fixture), lineNumber, value), target);
  // The caller is returned whether or not the read succeeded, so a test that cares about failure
  // has to pass status.
  if (status != nullptr) *status = r.status;
  return r.run.caller;
}

TEST(ReadDropFile, LineRules) {
  // The member pointer lets each row check just the one field its changed line feeds.
  struct Case {
    const char* fixture;
    const char* target;
    int line;
    std::string value;
    std::string CallerInfo::* field;
    std::string want;
  };
  const Case cases[] = {
      {"dorinfo1.def", "DORINFO1.DEF", 10, "2", &CallerInfo::ansiFlag, "2"},  // an AVATAR caller
      {"dorinfo1.def", "DORINFO1.DEF", 10, "", &CallerInfo::ansiFlag, ""},
      {"dorinfo1.def", "DORINFO1.DEF", 4, "COM0", &CallerInfo::comPort, "0"},
      {"door.sys", "DOOR.SYS", 20, "NG", &CallerInfo::ansiFlag, ""},
      {"door.sys", "DOOR.SYS", 20, "RIP", &CallerInfo::ansiFlag, "1"},
      {"door.sys", "DOOR.SYS", 20, "gr", &CallerInfo::ansiFlag, ""},
      {"door.sys", "DOOR.SYS", 1, "COM", &CallerInfo::comPort, ""},
      {"info.bbs", "INFO.BBS", 5, "TRUE", &CallerInfo::comPort, "0"},
      {"info.bbs", "INFO.BBS", 8, "FALSE", &CallerInfo::ansiFlag, ""},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "1", &CallerInfo::baudText, "300 Baud"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "2", &CallerInfo::baudText, "1200 Baud"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "3", &CallerInfo::baudText, "9600 Baud"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "  3.5", &CallerInfo::baudText, "2400 Baud"},  // half to even: 4
      {"callinfo.bbs", "CALLINFO.BBS", 2, "2.5", &CallerInfo::baudText, "1200 Baud"},    // half to even: 2
      {"callinfo.bbs", "CALLINFO.BBS", 2, "5", &CallerInfo::baudText, "5"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "0", &CallerInfo::baudText, "0"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "-7", &CallerInfo::baudText, "-7"},
      {"callinfo.bbs", "CALLINFO.BBS", 2, "FAST", &CallerInfo::baudText, "0"},
      {"callinfo.bbs", "CALLINFO.BBS", 6, "MONO", &CallerInfo::ansiFlag, ""},
      {"callinfo.bbs", "CALLINFO.BBS", 28, "LOCAL", &CallerInfo::comPort, "0"},
      {"sfdoors.dat", "SFDOORS.DAT", 10, "FALSE", &CallerInfo::ansiFlag, ""},
      {"chain.txt", "CHAIN.TXT", 16, "59", &CallerInfo::minutesLeft, " 0"},
      {"chain.txt", "CHAIN.TXT", 16, "-125", &CallerInfo::minutesLeft, "-2"},
      {"chain.txt", "CHAIN.TXT", 16, "7200.5", &CallerInfo::minutesLeft, " 120"},
      {"dobbs.bat", "DOBBS.BAT", 1, "DOOR.EXE 2400", &CallerInfo::comPort, ""},
      {"dobbs.bat", "DOBBS.BAT", 1, "DOOR.EXE  1", &CallerInfo::baudText, ""},  // two blanks: an empty item
      {"dobbs.bat", "DOBBS.BAT", 1, "DOOR.EXE  1", &CallerInfo::comPort, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readWithLine(c.fixture, c.target, c.line, c.value).*c.field, c.want)
        << c.fixture << " line " << c.line << " = " << c.value;
  }
}

TEST(ReadDropFile, NumberTooLargeForItsIntegerFails) {
  int status = 0;
  readWithLine("callinfo.bbs", "CALLINFO.BBS", 2, "32767.5", &status);
  EXPECT_EQ(status, 1) << "rounds to 32768";
  readWithLine("callinfo.bbs", "CALLINFO.BBS", 2, "-32768", &status);
  EXPECT_EQ(status, -1);
  readWithLine("chain.txt", "CHAIN.TXT", 16, "2147483648", &status);
  EXPECT_EQ(status, 1);
  readWithLine("chain.txt", "CHAIN.TXT", 16, "2147483647", &status);
  EXPECT_EQ(status, -1);
}

TEST(ReadDropFile, PcBoardMinutesAreTheWholeWord) {
  const std::string base = testing::readFile(kFixtures + "pcboard.sys");
  struct Case {
    uint8_t low, high;
    const char* minutes;
  };
  // The low byte comes first: 0x2C + 256 * 0x01 = 44 + 256 = 300. Reading just one byte would give
  // 44 for the first row, and a signed word would turn the last one into -1.
  const Case cases[] = {{0x2C, 0x01, "300"}, {0x00, 0x01, "256"}, {0x2C, 0x00, "44"}, {0xFF, 0xFF, "65535"}};
  for (const Case& c : cases) {
    std::string bytes = base.substr(0, 127);  // exactly the bytes needed
    // Offsets count from 0, so the word occupies the 110th and 111th bytes, well within the 127
    // kept.
    bytes[109] = static_cast<char>(c.low);
    bytes[110] = static_cast<char>(c.high);
    DropFileRead r;
    readAs(r, bytes, "PCBOARD.SYS");
    ASSERT_EQ(r.status, -1) << r.errors;
    EXPECT_EQ(r.run.caller.minutesLeft, c.minutes);
  }
}

}  // namespace
}  // namespace wishlizt
