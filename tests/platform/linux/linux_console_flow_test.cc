// While output is drawn the console reads the keyboard less often; a key the
// sysop types meanwhile must still arrive.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/linux/linux_platform.h"

namespace wishlizt {
namespace {

// In the child: the display on the pty, output drawn without a pause, and
// a look for a key after each piece, as a screen file does.
[[noreturn]] void drawUntilAKeyComes(int tty) {
  setsid();
  ioctl(tty, TIOCSCTTY, 0);
  dup2(tty, 0);
  dup2(tty, 1);
  setenv("TERM", "xterm", 1);
  int code = 2;
  {
    LinuxConsole console;
    if (console.startDisplay()) {
      code = 3;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        console.writeText("piece", 1 + i % 23, 1, 7);
        console.placeCursor(1 + i % 23, 6);
        if (console.localKeyWaiting()) {
          code = console.pollLocalKey() == "k" ? 0 : 4;
          break;
        }
      }
    }
  }
  _exit(code);
}

TEST(LinuxConsoleFlow, AKeyTypedWhileOutputIsDrawnArrives) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    drawUntilAKeyComes(slave);
  }
  ::close(slave);
  // Once the display is up (its first bytes arrive), the key is typed.
  bool typed = false;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || ::read(master, buf, sizeof buf) <= 0) break;
    if (!typed) typed = ::write(master, "k", 1) == 1;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no display, 3: the key never came, 4: another key came";
}

}  // namespace
}  // namespace wishlizt
