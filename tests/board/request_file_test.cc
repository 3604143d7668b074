#include "board/request_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <functional>

#include "board/temp_board.h"

namespace wishlizt {
namespace {

using testing::sampleList;
using testing::TempBoard;

std::string lines(int n, std::string_view end = "\r\n") {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "L" + std::to_string(i) + std::string(end);
  return out;
}

TEST(RequestFileParse, LineEndsOfEveryKindGiveTheSameRows) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF", lines(22)},
      {"bare LF", lines(22, "\n")},
      {"bare CR", lines(22, "\r")},
      {"last line without an end", lines(21) + "L22"},
      {"23 lines, the last never read", lines(22) + "L23\r\n"},
      {"mixed ends", lines(10, "\n") + lines(22).substr(lines(10).size())},
  };
  for (const Case& c : cases) {
    const RequestList list = parseRequestList(c.bytes, "REQ.DAT");
    EXPECT_EQ(list[0], (RequestEntry{"L1", "L2"})) << c.what;
    EXPECT_EQ(list[5], (RequestEntry{"L11", "L12"})) << c.what;
    EXPECT_EQ(list[10], (RequestEntry{"L21", "L22"})) << c.what;
  }
}

TEST(RequestFileParse, FieldsAreWholeLinesByteForByte) {
  std::string bytes = "  Jo, \"the\" Caller \r\n\x01\xB0, \"quoted\" ,\r\n";
  for (int i = 0; i < 20; ++i) bytes += "\r\n";
  const RequestList list = parseRequestList(bytes, "REQ.DAT");
  EXPECT_EQ(list[0].authorName, "  Jo, \"the\" Caller ");
  EXPECT_EQ(list[0].requestText, "\x01\xB0, \"quoted\" ,");
  EXPECT_EQ(list[1], RequestEntry{});
  EXPECT_EQ(formatRequestList(list), bytes);
}

TEST(RequestFileParse, AShortFileIsARunTimeFailureNamingIt) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"", "REQ.DAT ends at line 0 where 22 lines are needed"},
      {lines(9), "REQ.DAT ends at line 9 where 22 lines are needed"},
      {lines(21), "REQ.DAT ends at line 21 where 22 lines are needed"},
  };
  for (const Case& c : cases) {
    try {
      parseRequestList(c.bytes, "REQ.DAT");
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RequestFileParse, CrAfterCrLfCountsAsALineOfItsOwn) {
  EXPECT_EQ(parseRequestList(lines(11, "\r\n\r"), "x")[0], (RequestEntry{"L1", ""}));
}

TEST(RequestFileParse, ALineOverTheBoundIsARunTimeFailureAndOneAtItIsKept) {
  const std::string atBound(kMaxRequestLineBytes, 'x');
  EXPECT_EQ(parseRequestList(lines(3) + atBound + "\r\n" + lines(18), "REQ.DAT")[1].requestText, atBound);
  try {
    parseRequestList(lines(3) + atBound + "y" + lines(18), "REQ.DAT");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "REQ.DAT line 4 is longer than 65536 bytes");
  }
  // Past line 22 nothing counts, however long.
  EXPECT_EQ(parseRequestList(lines(22) + atBound + atBound, "REQ.DAT")[10], (RequestEntry{"L21", "L22"}));
}

TEST(RequestFileFormat, CrAndLfInAFieldBecomeBlanksSoTheFileKeeps22Lines) {
  RequestList list = sampleList();
  list[3] = {"Pc\rBoard\nName", "two\r\nlines"};
  const Text bytes = formatRequestList(list);
  const RequestList back = parseRequestList(bytes, "REQ.DAT");
  EXPECT_EQ(back[3], (RequestEntry{"Pc Board Name", "two  lines"}));
  EXPECT_EQ(back[4], list[4]);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 22);
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "A11\r\n");
}

struct RequestFileWrite : ::testing::Test {
  TempBoard board;
  void SetUp() override { TempBoard::write("REQ.DAT", formatRequestList(sampleList())); }
};

TEST_F(RequestFileWrite, ReplacesTheFileWholeKeepingItsPermissions) {
  ::chmod("REQ.DAT", 0640);
  RequestList list = sampleList();
  list[0] = {"New", "Row"};
  saveRequestList("REQ.DAT", list);
  EXPECT_EQ(TempBoard::read("REQ.DAT"), formatRequestList(list));
  struct stat st{};
  ASSERT_EQ(::stat("REQ.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TempBoard::names(), (std::vector<std::string>{"REQ.DAT"}));
}

TEST_F(RequestFileWrite, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
  std::filesystem::create_directory("shared");
  std::filesystem::rename("REQ.DAT", "shared/req.dat");
  std::filesystem::create_symlink("shared/req.dat", "REQ.DAT");
  RequestList list = sampleList();
  list[10] = {"Via", "Link"};
  {
    const RequestFileLock lock = lockRequestFile("REQ.DAT", LockKind::Exclusive);
    saveRequestList("REQ.DAT", list);
  }
  EXPECT_TRUE(std::filesystem::is_symlink("REQ.DAT"));
  EXPECT_EQ(TempBoard::read("shared/req.dat"), formatRequestList(list));
  // The lock sits beside the file the link leads to, where every node's
  // link meets.
  EXPECT_EQ(TempBoard::names(), (std::vector<std::string>{"REQ.DAT", "shared"}));
  EXPECT_EQ(TempBoard::names("shared"), (std::vector<std::string>{".req.dat.lock", "req.dat"}));
}

TEST_F(RequestFileWrite, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string before = TempBoard::read("REQ.DAT");
  // A file size limit makes the write fail as a full disk would.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 40;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    saveRequestList("REQ.DAT", sampleList());
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(message, "REQ.DAT could not be rewritten (write): File too large");
  EXPECT_EQ(TempBoard::read("REQ.DAT"), before);
  EXPECT_EQ(TempBoard::names(), (std::vector<std::string>{"REQ.DAT"}));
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

TEST_F(RequestFileWrite, AReadOnlyFileIsNotReplaced) {
  ::chmod("REQ.DAT", 0444);
  const std::string before = TempBoard::read("REQ.DAT");
  EXPECT_TRUE(withoutRoot([] { return throwsRuntimeError([] { saveRequestList("REQ.DAT", RequestList{}); }); }));
  EXPECT_EQ(TempBoard::read("REQ.DAT"), before);
}

TEST_F(RequestFileWrite, ReadsLineEndsSplitAcrossReadsAsOne) {
  // The file is read 8192 bytes at a time: each CR LF straddles a read.
  for (const size_t first : {8191u, 8190u, 16383u}) {
    const std::string bytes = std::string(first, 'a') + "\r\n" + lines(21, "\r\n");
    TempBoard::write("REQ.DAT", bytes);
    EXPECT_EQ(readRequestFile("REQ.DAT"), parseRequestList(bytes, "REQ.DAT")) << first;
    EXPECT_EQ(readRequestFile("REQ.DAT")[0].requestText, "L1") << first;
  }
}

TEST_F(RequestFileWrite, AHeldLockIsWaitedForInTurnsTheWaitMayEnd) {
  const RequestFileLock other = lockRequestFile("REQ.DAT", LockKind::Shared);
  int turns = 0;
  std::string named;
  struct GaveUp {};
  EXPECT_THROW(lockRequestFile("REQ.DAT", LockKind::Exclusive,
                               [&](const std::string& lockPath) {
                                 named = lockPath;
                                 if (++turns == 3) throw GaveUp{};
                               }),
               GaveUp);
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(named.substr(named.rfind('/') + 1), ".REQ.DAT.lock");
  // A shared lock goes along with another at once.
  EXPECT_TRUE(lockRequestFile("REQ.DAT", LockKind::Shared, [](const std::string&) { FAIL(); }).held());
}

TEST_F(RequestFileWrite, ATemporaryFileLeftByAKilledRunIsRemovedOnTheNextRewrite) {
  TempBoard::write(".REQ.DAT.0123456789abcdef.tmp", "half");
  TempBoard::write(".REQ.DAT.notours.tmp", "keep");
  saveRequestList("REQ.DAT", sampleList());
  EXPECT_EQ(TempBoard::names(), (std::vector<std::string>{".REQ.DAT.notours.tmp", "REQ.DAT"}));
}

// Probes the lock file as another node would, without waiting.
bool othersMayLock(int how) {
  const int fd = ::open(".REQ.DAT.lock", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = ::flock(fd, how | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

TEST_F(RequestFileWrite, WritersExcludeEveryoneReadersOnlyWriters) {
  {
    const RequestFileLock lock = lockRequestFile("REQ.DAT", LockKind::Exclusive);
    EXPECT_FALSE(othersMayLock(LOCK_SH));
    EXPECT_FALSE(othersMayLock(LOCK_EX));
    // The rename does not carry the lock away.
    saveRequestList("REQ.DAT", sampleList());
    EXPECT_FALSE(othersMayLock(LOCK_EX));
  }
  {
    const RequestFileLock lock = lockRequestFile("REQ.DAT", LockKind::Shared);
    EXPECT_TRUE(othersMayLock(LOCK_SH));
    EXPECT_FALSE(othersMayLock(LOCK_EX));
  }
  EXPECT_TRUE(othersMayLock(LOCK_EX));
}

TEST_F(RequestFileWrite, AReaderInAFolderItMayNotWriteReadsWithoutALock) {
  ::chmod(".", 0555);
  EXPECT_TRUE(withoutRoot([] {
    const RequestFileLock lock = lockRequestFile("REQ.DAT", LockKind::Shared);
    return !lock.held() && readRequestFile("REQ.DAT") == sampleList() &&
           throwsRuntimeError([] { lockRequestFile("REQ.DAT", LockKind::Exclusive); });
  }));
  ::chmod(".", 0755);
}

}  // namespace
}  // namespace wishlizt
