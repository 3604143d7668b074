// A shared file of lines on disk: replaced whole by rename, never half
// written, through links the rule allows, and under locks every node takes.
#include "platform/line_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::WorkFolder;

// Six lines, long enough that a small file size limit stops the write.
constexpr LineFileShape kShape{6, 64};

FileLines sampleLines() {
  FileLines out;
  for (int i = 1; i <= 6; ++i) out.push_back("line " + std::to_string(i) + " of the sample file");
  return out;
}

std::string lines(int n, std::string_view end = "\r\n") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "L" + std::to_string(i) + std::string(end);
  return out;
}

TEST(LineFileParse, LineEndsOfEveryKindGiveTheSameLines) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF", lines(6)},
      {"bare LF", lines(6, "\n")},
      {"bare CR", lines(6, "\r")},
      {"last line without an end", lines(5) + "L6"},
      {"7 lines, the last never read", lines(6) + "L7\r\n"},
      {"mixed ends", lines(3, "\n") + lines(6).substr(lines(3).size())},
  };
  const FileLines expected = {"L1", "L2", "L3", "L4", "L5", "L6"};
  for (const Case& c : cases) EXPECT_EQ(parseLines(c.bytes, "LIST.DAT", kShape), expected) << c.what;
}

TEST(LineFileParse, CrAfterCrLfCountsAsALineOfItsOwn) {
  EXPECT_EQ(parseLines(lines(3, "\r\n\r"), "x", kShape), (FileLines{"L1", "", "L2", "", "L3", ""}));
}

// The shape is the door's: how many lines it needs and how long one may be.
TEST(LineFileParse, TheShapeSaysHowManyLinesAndHowLong) {
  const std::string atBound(64, 'x');
  EXPECT_EQ(parseLines(lines(1) + atBound + "\r\n" + lines(4), "LIST.DAT", kShape)[1], atBound);
  const std::pair<std::string, const char*> failures[] = {
      {"", "LIST.DAT ends at line 0 where 6 lines are needed"},
      {lines(5), "LIST.DAT ends at line 5 where 6 lines are needed"},
      {lines(1) + atBound + "y" + lines(4), "LIST.DAT line 2 is longer than 64 bytes"},
  };
  for (const auto& [bytes, message] : failures) {
    try {
      parseLines(bytes, "LIST.DAT", kShape);
      ADD_FAILURE() << "no failure for " << message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // Past the lines needed nothing counts, however long.
  EXPECT_EQ(parseLines(lines(6) + atBound + atBound, "LIST.DAT", kShape).back(), "L6");
  EXPECT_EQ(parseLines("one\r\n", "ONE.DAT", LineFileShape{1, 3}), FileLines{"one"});
}

TEST(LineFileFormat, CrAndLfInALineBecomeBlanksSoTheFileKeepsItsLines) {
  FileLines in = sampleLines();
  in[2] = "two\r\nlines";
  in[3] = "a\rb\nc";
  const std::string bytes = formatLines(in);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 6);
  const FileLines back = parseLines(bytes, "LIST.DAT", kShape);
  EXPECT_EQ(back[2], "two  lines");
  EXPECT_EQ(back[3], "a b c");
  EXPECT_EQ(back[4], in[4]);
}

struct LineFileWrite : ::testing::Test {
  WorkFolder folder;
  void SetUp() override { WorkFolder::write("LIST.DAT", formatLines(sampleLines())); }
};

TEST_F(LineFileWrite, ReplacesTheFileWholeKeepingItsPermissions) {
  ::chmod("LIST.DAT", 0640);
  FileLines lines = sampleLines();
  lines[0] = "New";
  saveLineFile("LIST.DAT", lines);
  EXPECT_EQ(WorkFolder::read("LIST.DAT"), formatLines(lines));
  struct stat st{};
  ASSERT_EQ(::stat("LIST.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(WorkFolder::names(), (std::vector<std::string>{"LIST.DAT"}));
}

TEST_F(LineFileWrite, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
  std::filesystem::create_directory("shared");
  std::filesystem::rename("LIST.DAT", "shared/list.dat");
  std::filesystem::create_symlink("shared/list.dat", "LIST.DAT");
  FileLines lines = sampleLines();
  lines[5] = "Via a link";
  {
    const FileLock lock = lockLineFile("LIST.DAT", LockKind::Exclusive);
    saveLineFile("LIST.DAT", lines);
  }
  EXPECT_TRUE(std::filesystem::is_symlink("LIST.DAT"));
  EXPECT_EQ(WorkFolder::read("shared/list.dat"), formatLines(lines));
  // The lock sits beside the file the link leads to, where every node's
  // link meets.
  EXPECT_EQ(WorkFolder::names(), (std::vector<std::string>{"LIST.DAT", "shared"}));
  EXPECT_EQ(WorkFolder::names("shared"), (std::vector<std::string>{".list.dat.lock", "list.dat"}));
}

TEST_F(LineFileWrite, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string before = WorkFolder::read("LIST.DAT");
  // A file size limit makes the write fail as a full disk would.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 40;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    saveLineFile("LIST.DAT", sampleLines());
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(message, "LIST.DAT could not be rewritten (write): File too large");
  EXPECT_EQ(WorkFolder::read("LIST.DAT"), before);
  EXPECT_EQ(WorkFolder::names(), (std::vector<std::string>{"LIST.DAT"}));
}

// Root may write any file or folder, so as root the check runs in a child
// that hands the board folder to nobody and becomes nobody.
bool withoutRoot(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  constexpr uid_t kNobody = 65534;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
  }
  if (::chown(".", kNobody, kNobody) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && check();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class F>
bool throwsRuntimeError(F f) {
  try {
    f();
  } catch (const std::runtime_error&) {
    return true;
  }
  return false;
}

TEST_F(LineFileWrite, AReadOnlyFileIsNotReplaced) {
  ::chmod("LIST.DAT", 0444);
  const std::string before = WorkFolder::read("LIST.DAT");
  EXPECT_TRUE(withoutRoot([] { return throwsRuntimeError([] { saveLineFile("LIST.DAT", FileLines(6)); }); }));
  EXPECT_EQ(WorkFolder::read("LIST.DAT"), before);
}

TEST_F(LineFileWrite, ReadsLineEndsSplitAcrossReadsAsOne) {
  // The file is read 8192 bytes at a time: each CR LF straddles a read.
  for (const size_t first : {8191u, 8190u, 16383u}) {
    const std::string bytes = std::string(first, 'a') + "\r\n" + lines(5, "\r\n");
    WorkFolder::write("LIST.DAT", bytes);
    const LineFileShape wide{6, 65536};
    EXPECT_EQ(readLineFile("LIST.DAT", wide), parseLines(bytes, "LIST.DAT", wide)) << first;
    EXPECT_EQ(readLineFile("LIST.DAT", wide)[1], "L1") << first;
  }
}

TEST_F(LineFileWrite, AHeldLockIsWaitedForInTurnsTheWaitMayEnd) {
  const FileLock other = lockLineFile("LIST.DAT", LockKind::Shared);
  int turns = 0;
  std::string named;
  struct GaveUp {};
  EXPECT_THROW(lockLineFile("LIST.DAT", LockKind::Exclusive,
                            [&](const std::string& lockPath, int) {
                              named = lockPath;
                              if (++turns == 3) throw GaveUp{};
                            }),
               GaveUp);
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(named.substr(named.rfind('/') + 1), ".LIST.DAT.lock");
  // A shared lock goes along with another at once.
  EXPECT_TRUE(lockLineFile("LIST.DAT", LockKind::Shared, [](const std::string&, int) { FAIL(); }).held());
}

TEST_F(LineFileWrite, ATemporaryFileLeftByAKilledRunIsRemovedOnTheNextRewrite) {
  WorkFolder::write(".LIST.DAT.0123456789abcdef.tmp", "half");
  WorkFolder::write(".LIST.DAT.notours.tmp", "keep");
  saveLineFile("LIST.DAT", sampleLines());
  EXPECT_EQ(WorkFolder::names(), (std::vector<std::string>{".LIST.DAT.notours.tmp", "LIST.DAT"}));
}

// The edit sees the file as it is under the lock, not as it was read
// before, and nothing is written unless it asks.
TEST_F(LineFileWrite, ARewriteEditsTheLinesAsTheyAreNowAndSavesOnlyWhenAsked) {
  FileLines byAnotherNode = sampleLines();
  byAnotherNode[0] = "another node's line";
  saveLineFile("LIST.DAT", byAnotherNode);
  rewriteLineFile("LIST.DAT", kShape, [&](FileLines& now) {
    EXPECT_EQ(now, byAnotherNode);
    now.back() = "ours";
    return true;
  });
  FileLines expected = byAnotherNode;
  expected.back() = "ours";
  EXPECT_EQ(readLineFile("LIST.DAT", kShape), expected);
  rewriteLineFile("LIST.DAT", kShape, [](FileLines& now) {
    now.assign(6, "never written");
    return false;
  });
  EXPECT_EQ(readLineFile("LIST.DAT", kShape), expected);
}

// Probes the lock file as another node would, without waiting.
bool othersMayLock(int how) {
  const int fd = ::open(".LIST.DAT.lock", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = ::flock(fd, how | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

TEST_F(LineFileWrite, WritersExcludeEveryoneReadersOnlyWriters) {
  {
    const FileLock lock = lockLineFile("LIST.DAT", LockKind::Exclusive);
    EXPECT_FALSE(othersMayLock(LOCK_SH));
    EXPECT_FALSE(othersMayLock(LOCK_EX));
    // The rename does not carry the lock away.
    saveLineFile("LIST.DAT", sampleLines());
    EXPECT_FALSE(othersMayLock(LOCK_EX));
  }
  {
    const FileLock lock = lockLineFile("LIST.DAT", LockKind::Shared);
    EXPECT_TRUE(othersMayLock(LOCK_SH));
    EXPECT_FALSE(othersMayLock(LOCK_EX));
  }
  EXPECT_TRUE(othersMayLock(LOCK_EX));
}

TEST_F(LineFileWrite, AReaderInAFolderItMayNotWriteReadsWithoutALock) {
  ::chmod(".", 0555);
  EXPECT_TRUE(withoutRoot([] {
    const FileLock lock = lockLineFile("LIST.DAT", LockKind::Shared);
    return !lock.held() && readLineFile("LIST.DAT", kShape) == sampleLines() &&
           throwsRuntimeError([] { lockLineFile("LIST.DAT", LockKind::Exclusive); });
  }));
  ::chmod(".", 0755);
}

}  // namespace
}  // namespace wishlizt
