// DOOR32.SYS, the ninth kind: what today's boards write, read after the
// eight older kinds have had their say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "door/startup.h"
#include "support/door_fixture.h"
#include "support/drop_file_read.h"

namespace wishlizt {
namespace {

using testing::DropFileRead;
using testing::readAs;

const std::string kFixture = std::string(WISHLIZT_FIXTURES) + "/dropfiles/door32.sys";
const std::string kName = "door32.sys";

// The fixture with line n (1-based) replaced.
std::string withLine(int n, const std::string& value) {
  return testing::withLine(testing::readFile(kFixture), n, value);
}

TEST(Door32Kind, TestedAfterTheEight) {
  struct Case {
    const char* path;
    DropFileKind kind;
  };
  const Case cases[] = {
      {"DOOR32.SYS", DropFileKind::Door32},
      {"/SBBS/NODE3/DOOR32.SYS", DropFileKind::Door32},
      {"C:\\PCBOARD\\DOOR32.SYS", DropFileKind::Door32},  // a PCBOARD directory no longer wins
      {"/BBS/DOBBS.BAT/DOOR32.SYS", DropFileKind::Door32},
      {"/BBS/DOOR32.SYS.OLD", DropFileKind::Door32},  // contains, like the others
      {"/DOOR32/DOOR.SYS", DropFileKind::DoorSys},    // the older rules are untouched
      {"/BBS/DOOR3.SYS", DropFileKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(dropFileKindOf(c.path), c.kind) << c.path;
}

TEST(Door32Read, FixtureYieldsEveryField) {
  const std::string crlf = testing::readFile(kFixture);
  std::string lf = crlf;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  for (const std::string& bytes : {crlf, lf}) {
    DropFileRead r;
    readAs(r, bytes, kName);
    ASSERT_EQ(r.status, -1) << r.errors;
    EXPECT_EQ(r.run.dropFileKind, DropFileKind::Door32);
    const CallerInfo& c = r.run.caller;
    EXPECT_EQ(c.userName, "Moonfrog") << "the alias, after properName";
    EXPECT_EQ(c.baudText, "38400 Baud");
    EXPECT_EQ(c.comPort, "1");
    EXPECT_EQ(c.minutesLeft, "55");
    EXPECT_EQ(c.securityLevel, "30");
    EXPECT_EQ(c.ansiFlag, "1");
    EXPECT_EQ(c.location, "");
    EXPECT_EQ(c.commType, "2");
    EXPECT_EQ(c.commHandle, "7");
    EXPECT_EQ(c.node, "3");
  }
}

TEST(Door32Read, LineRules) {
  struct Case {
    int line;
    std::string value;
    std::string CallerInfo::* field;
    std::string want;
  };
  const Case cases[] = {
      {7, "", &CallerInfo::userName, "Margaret Holloway"},  // no alias: the real name
      {7, "dr. who", &CallerInfo::userName, "Dr. Who"},
      {1, "0", &CallerInfo::comPort, "1"},  // a pty caller is remote all the same
      {1, "1", &CallerInfo::comPort, "1"},
      {2, "-1", &CallerInfo::commHandle, "-1"},
      {10, "0", &CallerInfo::ansiFlag, "0"},
      {10, "1", &CallerInfo::ansiFlag, "1"},
      {10, "2", &CallerInfo::ansiFlag, "2"},  // AVATAR
      {10, "3", &CallerInfo::ansiFlag, "1"},  // RIP speaks ANSI
      {10, "4", &CallerInfo::ansiFlag, "1"},  // Max Graphics too
      {10, "7", &CallerInfo::ansiFlag, "0"},
      {10, "", &CallerInfo::ansiFlag, "0"},
  };
  for (const Case& c : cases) {
    DropFileRead r;
    readAs(r, withLine(c.line, c.value), kName);
    ASSERT_EQ(r.status, -1) << r.errors;
    EXPECT_EQ(r.run.caller.*c.field, c.want) << "line " << c.line << " = '" << c.value << "'";
  }
}

TEST(Door32Read, ShortFileEndsWithStatusOneAndOneLine) {
  const std::string bytes = testing::readFile(kFixture);
  struct Case {
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {bytes.substr(0, bytes.rfind("3\r\n")), "DOOR32.SYS ends at line 10 and 11 lines are needed"},
      {"", "DOOR32.SYS is empty and 11 lines are needed"},
  };
  for (const Case& c : cases) {
    DropFileRead r;
    readAs(r, c.bytes, "DOOR32.SYS");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(r.run.commandLine), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_EQ(r.run.dropFileKind, DropFileKind::None) << "no door state touched";
    EXPECT_EQ(r.stderrText, "");
  }
}

// The handle reaches the link before the probe, so that the probe can find
// the board holding the line; older kinds never hand one over.
TEST(Door32Start, TheLinkIsOfferedTheHandle) {
  struct Case {
    DropFileKind kind;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {DropFileKind::Door32, {"adoptHandle(2,7)", "open(handed)"}},
      {DropFileKind::DoorSys, {"open(handed)"}},
  };
  for (const Case& c : cases) {
    DropFileRead r;
    readAs(r, testing::readFile(kFixture), kName);
    ASSERT_EQ(r.status, -1) << r.errors;
    r.run.dropFileKind = c.kind;
    testing::initForCaller(r.run);
    EXPECT_EQ(r.fake.link.calls, c.calls) << "kind " << static_cast<int>(c.kind);
    EXPECT_EQ(r.run.call.linkMode, LinkMode::Driver);
    EXPECT_EQ(r.run.term.texts[tableIndex(DoorText::BaudText)], "38400 Baud (Fossil)");
    EXPECT_TRUE(r.fake.log.lines.empty()) << r.fake.log.text();
  }
}

// A handle the link cannot take over used to leave the caller on the
// standard streams without a word. 0 and -1 are what boards write for a
// caller on the standard streams, with whatever comm type: no warning for
// those, or the log fills with one a call.
TEST(Door32Start, OnlyAHandleBoardsDoNotWriteOnPurposeIsLogged) {
  struct Case {
    const char* commType;
    const char* handle;
    const char* refusal;  // as the Linux link answers it
    bool warned;
  };
  const Case cases[] = {
      {"2", "-1", "handle -1 is not an open descriptor", false},
      {"2", "0", "handle 0 is not a stream socket", false},
      {"1", "0", "handle 0 is not open for reading and writing", false},
      {"3", "-1", "comm type 3 is neither serial nor telnet", false},
      {"2", "7", "handle 7 is not an open descriptor", true},
      {"1", "1", "handle 1 is not open for reading and writing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("comm type ") + c.commType + ", handle " + c.handle);
    DropFileRead r;
    readAs(r, testing::withLine(withLine(1, c.commType), 2, c.handle), kName);
    ASSERT_EQ(r.status, -1) << r.errors;
    r.fake.link.adoptRefusal = c.refusal;
    testing::initForCaller(r.run);
    EXPECT_EQ(r.run.call.linkMode, LinkMode::Driver) << "the standard streams carry the call";
    if (!c.warned) {
      EXPECT_TRUE(r.fake.log.lines.empty()) << r.fake.log.text();
      continue;
    }
    ASSERT_EQ(r.fake.log.lines.size(), 1u) << r.fake.log.text();
    EXPECT_EQ(r.fake.log.lines[0].first, LogLevel::Warning);
    EXPECT_NE(r.fake.log.lines[0].second.find(": DOOR32.SYS line 2: " + std::string(c.refusal) +
                                              "; the caller is looked for on the standard streams instead"),
              std::string::npos)
        << r.fake.log.lines[0].second;
  }
}

// With no line handed over (no handle taken, nothing on the standard
// streams) the door used to open a serial port of its own; a DOOR32.SYS
// board never means that, and the port may be another node's.
TEST(Door32Start, NoLineHandedOverIsAStartUpError) {
  struct Case {
    const char* what;
    std::string commType, handle;
    std::string refusal;
    std::vector<std::string> calls;
    size_t lines;
  };
  const Case cases[] = {
      {"a handle the link refuses", "2", "7", "handle 7 is not an open descriptor", {"adoptHandle(2,7)"}, 2},
      {"no handle", "2", "-1", "handle -1 is not an open descriptor", {"adoptHandle(2,-1)"}, 1},
      {"comm type 0", "0", "7", "", {"adoptHandle(0,7)"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropFileRead r;
    readAs(r, testing::withLine(withLine(1, c.commType), 2, c.handle), kName);
    ASSERT_EQ(r.status, -1) << r.errors;
    r.fake.link.adoptRefusal = c.refusal;
    r.fake.host.driver = false;
    EXPECT_EQ(testing::endStatus(r.run, [&] { testing::initForCaller(r.run); }), 1);
    EXPECT_EQ(r.fake.link.calls, c.calls) << "no port is opened";
    ASSERT_EQ(r.fake.log.lines.size(), c.lines) << r.fake.log.text();
    EXPECT_EQ(r.fake.log.lines.back().first, LogLevel::Error);
    EXPECT_NE(r.fake.log.lines.back().second.find(
                  ": DOOR32.SYS: no caller's line, neither the handle of line 2 nor the standard input and output"),
              std::string::npos)
        << r.fake.log.lines.back().second;
  }
}

}  // namespace
}  // namespace wishlizt
