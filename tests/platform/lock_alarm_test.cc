// The wait for a lock borrows SIGALRM for its own timer; an alarm another
// process sends meanwhile is still the program's.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

volatile sig_atomic_t gAlarms = 0;

void countAlarm(int) { gAlarms = gAlarms + 1; }

TEST(LockAlarm, OneSentFromOutsideEndsTheWaitAndReachesTheProgramsHandler) {
  testing::TempFolder folder;
  const std::string path = folder.write(".REQ.DAT.lock", "");
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int waiter = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  struct sigaction count{}, before{};
  count.sa_handler = countAlarm;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &count, &before), 0);
  gAlarms = 0;

  // Its own alarms stay its own.
  EXPECT_EQ(lockWithin(waiter, LOCK_EX, 20'000'000), EINTR);
  EXPECT_EQ(gAlarms, 0);

  const pid_t sender = fork();
  if (sender == 0) {
    usleep(100'000);
    kill(getppid(), SIGALRM);
    _exit(0);
  }
  ASSERT_GT(sender, 0);
  EXPECT_EQ(lockWithin(waiter, LOCK_EX, 60'000'000'000), EINTR) << "the alarm ends the wait, as any signal does";
  EXPECT_EQ(gAlarms, 1) << "delivered once the wait let go";
  waitpid(sender, nullptr, 0);

  sigaction(SIGALRM, &before, nullptr);
  ::close(holder);
  ::close(waiter);
}

}  // namespace
}  // namespace wishlizt
