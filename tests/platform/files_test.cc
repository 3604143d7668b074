#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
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
  readFileBlocks(file, 30, [&](std::string_view piece) {
    seen.append(piece);
    return ++blocks < 2;
  });
  EXPECT_EQ(seen, std::string(60, 'x'));
  EXPECT_EQ(readWholeFile(file), std::string(100, 'x'));
}

// A lock held by another open of the file: the wait ends with the time, or
// as soon as the holder lets go, and leaves no alarm behind.
TEST(Files, ALockIsWaitedForWithinABound) {
  TempFolder folder;
  const std::string path = folder.write(".REQ.DAT.lock", "");
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int waiter = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(lockWithin(waiter, LOCK_SH, 20'000'000), EINTR);

  std::thread letGo([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(holder);
  });
  EXPECT_EQ(lockWithin(waiter, LOCK_EX, 60'000'000'000), 0) << "taken when let go, not at the bound";
  letGo.join();
  EXPECT_EQ(lockWithin(waiter, LOCK_EX, 1), 0) << "a lock already held is held";

  itimerval timer{};
  getitimer(ITIMER_REAL, &timer);
  EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
  struct sigaction now{};
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EQ(lockWithin(-1, LOCK_EX, 1000), EBADF);
  ::close(waiter);
}

}  // namespace
}  // namespace wishlizt
