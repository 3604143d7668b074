#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::TempFolder;

TEST(Files, IsFileTakesRegularFilesOnly) {
  TempFolder folder;
  const std::string file = folder.write("DOOR.SYS", "x");
  EXPECT_TRUE(isFile(file));
  EXPECT_FALSE(isFile(folder.path().string())) << "a directory is not a file";
  EXPECT_FALSE(isFile((folder.path() / "missing").string()));
  // A path below a regular file fails with ENOTDIR rather than ENOENT.
  EXPECT_FALSE(isFile(file + "/below")) << "a failing lookup counts as missing";
  EXPECT_FALSE(isFile(""));
}

TEST(Files, ReadingAMissingFileNamesIt) {
  TempFolder folder;
  const std::string missing = (folder.path() / "REQ.DAT").string();
  try {
    readWholeFile(missing);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), missing + " could not be opened: No such file or directory");
  }
}

// Whatever stands where a file was found is read only if it is a file.
TEST(Files, OnlyARegularFileIsRead) {
  TempFolder folder;
  const std::string fifo = (folder.path() / "WISH.CFG").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {fifo, folder.path().string(), std::string("/dev/zero")}) {
    try {
      readWholeFile(name);
      FAIL() << name;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), name + " is not a regular file");
    }
  }
}

TEST(Files, BlocksStopWhenAsked) {
  TempFolder folder;
  const std::string file = folder.write("INFO.ANS", std::string(100, 'x'));
  std::string seen;
  int blocks = 0;
  // The callback returns true after the first block (1 < 2) and false after the second (2 < 2), so
  // two blocks of 30 give 60 of the 100 bytes.
  readFileBlocks(file, 30, [&](std::string_view piece) {
    seen.append(piece);
    return ++blocks < 2;
  });
  EXPECT_EQ(seen, std::string(60, 'x'));
  EXPECT_EQ(readWholeFile(file), std::string(100, 'x'));
}

int threadsRunning() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

bool readyWithin(const LockWaiter& waiter, int ms) {
  pollfd ready{waiter.readyFd(), POLLIN, 0};
  return ::poll(&ready, 1, ms) > 0;
}

// A lock held by another open of the file: the thread sleeps in the kernel
// until the holder lets go, or until the wait is given up, and nothing of
// it is left running afterwards, nor a timer armed.
TEST(Files, ALockIsWaitedForInAThreadThatIsGoneAfterwards) {
  TempFolder folder;
  const std::string path = folder.write(".REQ.DAT.lock", "");
  const int threads = threadsRunning();
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int waiter = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    const LockWaiter given(waiter, LOCK_EX);
    EXPECT_FALSE(readyWithin(given, 20));
    EXPECT_FALSE(given.ended());
  }
  EXPECT_EQ(threadsRunning(), threads) << "the thread of a wait given up is joined";
  {
    const LockWaiter taken(waiter, LOCK_SH);
    ::close(holder);
    ASSERT_TRUE(readyWithin(taken, 10'000)) << "woken when let go";
    EXPECT_TRUE(taken.ended());
    EXPECT_EQ(taken.result(), 0);
  }
  EXPECT_EQ(threadsRunning(), threads);
  EXPECT_EQ(::flock(waiter, LOCK_EX | LOCK_NB), 0) << "held by the descriptor, the only one left";
  itimerval timer{};
  getitimer(ITIMER_REAL, &timer);
  EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
  {
    const LockWaiter failed(-1, LOCK_EX);
    ASSERT_TRUE(readyWithin(failed, 10'000));
    EXPECT_EQ(failed.result(), EBADF);
  }
  ::close(waiter);
}

// A wait given up before the thread is asleep in flock, or as it takes the
// lock, ends all the same; the lock a thread took goes with the descriptor.
TEST(Files, AWaitGivenUpAtOnceEndsAndTakesNothingAway) {
  TempFolder folder;
  const std::string path = folder.write(".REQ.DAT.lock", "");
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  for (int i = 0; i < 50; ++i) {
    const int waiter = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    { const LockWaiter given(waiter, i % 2 == 0 ? LOCK_EX : LOCK_SH); }
    ::close(waiter);
  }
  ::close(holder);
  const int after = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0) << "no lock outlives its descriptor";
  ::close(after);
}

}  // namespace
}  // namespace wishlizt
